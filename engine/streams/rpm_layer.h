// The RPM layer: an RPM package read as its payload. A row of the stream table (stream_factory.cpp)
// that is no stream of its own: its detection looks at the package's lead, and it passes over
// the lead, signature and header on the byte source, where the payload's own compression is
// then detected and opened on the same source. Whatever reads the stream sees the payload's
// content and nothing of the package.
#pragma once

#include <cstdint>

#include "engine/streams/stream.h"

class CByteSource;

// True when the raw head of a file (n bytes) begins with the lead of an RPM package.
bool IsRpmPackage(const unsigned char* head, int n);

// Reads the lead, signature and header of an RPM package from source (standing at the lead)
// and leaves the source at the payload: the payload's offset from the source's start. -1 when
// the bytes are no package, its structure does not hold, or its headers run past its end.
int64_t LocateRpmPayload(CByteSource& source);

// The compressions a payload is read in, every one rpm writes: a payload in any other is not
// opened. The payload's own bytes tell which it is, whatever the header names.
inline constexpr CompressionCode RpmPayloadCompressions[] = {CompressionCode::Gzip, CompressionCode::Bzip2,
                                                             CompressionCode::Xz, CompressionCode::Lzma,
                                                             CompressionCode::Zstd};
