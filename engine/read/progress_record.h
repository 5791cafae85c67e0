// Filling the progress record that extraction sends with its notifications.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/progress.h"

class CArchive;
class CEntryHeader;

// The record of entry, read from archive, on its way to destination, bytesDone 0.
void FillProgressInfo(ProgressInfo& info, const CArchive& archive, const CEntryHeader& entry,
                      const std::string& destination);

// A byte count in the record's 32-bit fields. The record's layout is fixed for the callers of
// the DLL, so a count past 4 GiB - 1 is held at 4 GiB - 1 there; the engine counts in 64 bits.
uint32_t ProgressCount(uint64_t bytes);

// The record's ratio: packed * 1000 / size, kept to its low 16 bits as the record always has,
// computed in 64 bits so that sizes past 4 GiB neither wrap nor divide by a wrapped size; 0 for
// size 0.
uint16_t RatioPerMille(uint64_t packed, uint64_t size);

// Copies text into a fixed field of width bytes, cut at width; the field's remaining bytes are
// zero (the zero bytes after the field end a text that fills it).
void CopyProgressText(char* field, size_t width, const std::string& text);
