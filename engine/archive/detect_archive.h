// Which archive a file holds: its compression and its container.
#pragma once

#include <optional>
#include <string>

#include "engine/archive/archive_format.h"

// The compression from the file's first bytes (the stream factory), the container from the
// first decompressed bytes (the bids of the format table); Container::None when no bid claims
// them. None at all when no stream opens on the file or its first read fails.
std::optional<ArchiveFormat> DetectArchiveType(const std::string& path);
