// Filling the progress record that extraction sends with its notifications.
#pragma once

#include <string>

#include "engine/common/progress.h"

class CArchive;

// The record of the archive's current entry on its way to destination, bytesDone 0.
void FillProgressInfo(ProgressInfo& info, const CArchive& archive, const std::string& destination);

// Copies text into a fixed field of width bytes, cut at width; the field's remaining bytes are
// zero (the zero bytes after the field end a text that fills it).
void CopyProgressText(char* field, size_t width, const std::string& text);
