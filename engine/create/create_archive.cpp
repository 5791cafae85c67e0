// Placeholder until the create command lands.
#include "engine/create/create_archive.h"

#include "engine/front/kelpa_exception.h"

void CreateArchive(CCommandOptions&) { throw CKelpaException("create is not built yet", ErrInternal); }
