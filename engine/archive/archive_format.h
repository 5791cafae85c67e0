// What kind of archive a file is: a container of entries and the compression of the stream that
// holds it, carried through the engine as one pair. The command language's type codes ("2",
// "36") and display names ("-tgz-", "cpio.gz") are mapped to and from the pair here, and used
// only at the edges: where create and read take a command, and in the progress record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/streams/stream.h"

// None: no entries of its own, a single (compressed) file whose content is the one entry.
enum class Container { None, Tar, Cpio, Ar };

struct ArchiveFormat {
  Container container = Container::None;
  CompressionCode compression = CompressionCode::None;
};

inline bool operator==(const ArchiveFormat& a, const ArchiveFormat& b) {
  return a.container == b.container && a.compression == b.compression;
}
inline bool operator!=(const ArchiveFormat& a, const ArchiveFormat& b) { return !(a == b); }

// The pair a type code stands for; none for TypeUnknown and for a code that names no archive.
std::optional<ArchiveFormat> FormatOfType(int32_t type);

// The type code of a pair (every pair has one).
int32_t TypeOf(const ArchiveFormat& format);

// The display name of a type code ("-tgz-", "cpio.gz", "-err-" for a code that names no
// archive), strncpy'd into buffer. False (and nothing written) when length is below 6.
bool ArchiveTypeName(int32_t type, char* buffer, size_t length);
