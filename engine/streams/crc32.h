// Crc32: zlib's crc32() (the gzip trailer's CRC-32), folded with carry-less multiplication where
// the processor has it. Inflating a member costs a few times what the CRC-32 of its content costs
// with zlib's table-driven crc32(); with PCLMULQDQ the check is several times cheaper again, so
// that it no longer shows next to the inflate. Same arguments and result as zlib's crc32().
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t length);

// True when Crc32 folds with PCLMULQDQ on this processor (the tests say which way they checked).
bool Crc32Folds();
