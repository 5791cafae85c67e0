// Placeholder until the reading commands land.
#include "engine/read/read_commands.h"

#include "engine/front/kelpa_exception.h"

void ExtractArchive(CCommandOptions&) { throw CKelpaException("extract is not built yet", ErrInternal); }
void ListArchive(CCommandOptions&) { throw CKelpaException("list is not built yet", ErrInternal); }
int32_t DetectArchiveType(const std::string&) { return -1; }
