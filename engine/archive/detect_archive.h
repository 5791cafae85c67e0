// Which archive a file holds: its compression and its container.
#pragma once

#include <optional>
#include <string>

#include "engine/archive/archive_format.h"

class CStream;

// The format of the archive a stream opened for reading holds: the stream's compression, and
// the container whose bid claims the first content bytes (Container::None when none does). The
// bytes are peeked: the stream still stands at its start. None when the first content cannot
// be read (damage already there).
std::optional<ArchiveFormat> DetectArchiveFormat(CStream& stream);

// The same for a file, opened once for it. None at all when no stream opens on the file or its
// first content cannot be read.
std::optional<ArchiveFormat> DetectArchiveType(const std::string& path);
