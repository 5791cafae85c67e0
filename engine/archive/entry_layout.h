// How much room an entry's data takes in the archive, and the forward skip over it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/streams/stream.h"

// size rounded up to a multiple of align: the data and its padding. Entry sizes stay below
// MaxEntrySize, so this never wraps.
inline int64_t PaddedDataLength(uint64_t size, int32_t align) {
  if (size == 0) return 0;
  int64_t a = align > 0 ? align : 1;
  return a * ((static_cast<int64_t>(size) - 1) / a + 1);
}

// The room the data of an entry takes from its start: its size and padding, less the bytes
// before the data that the padding counts too (alignBase). No data takes no room: the reader
// takes the padding after a name that stands before nothing (BSD ar) with the name.
inline int64_t PaddedDataLength(uint64_t size, int32_t align, uint32_t alignBase) {
  if (alignBase == 0 || size == 0) return PaddedDataLength(size, align);
  return PaddedDataLength(size + alignBase, align) - alignBase;
}

// Moves the stream forward by count bytes, as seek(count, 1) does and with the same result. A
// short distance (padding, small entries) is read through instead: a buffered file forgets its
// buffer on every seek, so seeking there costs a system call or two where reading costs none.
bool SkipForward(CStream& stream, int64_t count);
