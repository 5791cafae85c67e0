// Which archive a file holds: its compression and its container.
#pragma once

#include <cstdint>
#include <string>

// The archive type code of the file's content; -1 when no stream opens on it or its first read
// fails; the bare compression code when no container is recognised.
int32_t DetectArchiveType(const std::string& path);
