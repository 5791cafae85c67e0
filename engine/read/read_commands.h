// The reading commands: extract ("x"), print ("p") and list ("l").
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CCommandContext;
class CCommandOptions;

void ExtractArchive(const CCommandOptions& options, CCommandContext& context);
bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination);
void ListArchive(const CCommandOptions& options, CCommandContext& context);

uint16_t DosDate(int64_t t);
uint16_t DosTime(int64_t t);
// Five bytes: "--", 'H' or '-', 'R' or '-', NUL.
void AttributeText(uint32_t mode, char* buffer);
