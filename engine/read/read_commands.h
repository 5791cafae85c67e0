// The reading commands: extract ("x"), print ("p") and list ("l").
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CCommandOptions;

void ExtractArchive(CCommandOptions& options);
bool ExtractEntry(CCommandOptions& options, CArchive& archive, const std::string& destination);
void ListArchive(CCommandOptions& options);

uint16_t DosDate(int64_t t);
uint16_t DosTime(int64_t t);
// Five bytes: "--", 'H' or '-', 'R' or '-', NUL.
void AttributeText(uint32_t mode, char* buffer);
