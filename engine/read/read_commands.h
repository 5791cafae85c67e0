// Archive kind detection and the reading commands: extract ("x"), print ("p") and list ("l").
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CCommandContext;
class CCommandOptions;

// The archive type code of the file's content; -1 when no stream opens on it or its first read
// fails; the bare compression code when no container is recognised.
int32_t DetectArchiveType(const std::string& path);

void ExtractArchive(const CCommandOptions& options, CCommandContext& context);
bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination);
void ListArchive(const CCommandOptions& options, CCommandContext& context);

uint16_t DosDate(int64_t t);
uint16_t DosTime(int64_t t);
// Five bytes: "--", 'H' or '-', 'R' or '-', NUL.
void AttributeText(uint32_t mode, char* buffer);
