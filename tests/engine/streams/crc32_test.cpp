// Crc32 against zlib's crc32: every length around the folding's block sizes and thresholds, at
// every alignment, from several starting values, and a content summed in uneven pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "engine/streams/crc32.h"

namespace {

// The fixed seed gives the same bytes on every run, so a length and alignment that fail can be
// reproduced.
std::vector<unsigned char> Noise(size_t size) {
  std::mt19937 random(7);
  std::vector<unsigned char> out(size);
  for (unsigned char& b : out) b = static_cast<unsigned char>(random());
  return out;
}

uint32_t Zlib(uint32_t crc, const unsigned char* data, size_t length) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(length)));
}

TEST(Crc32, SameAsZlibAtEveryLengthAndAlignment) {
  SCOPED_TRACE(Crc32Folds() ? "folding with PCLMULQDQ" : "zlib's table only");
  // Room for the longest length, 69000, at the largest offset, 15: 69015 bytes in all.
  const std::vector<unsigned char> data = Noise(70000);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
  for (size_t n : {4095, 4096, 4097, 65535, 65536, 65537, 69000}) lengths.push_back(n);
  // A start value stands for the CRC of bytes already summed, so nonzero ones check that a sum can
  // be continued.
  for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
    for (size_t length : lengths) {
      // Sixteen offsets in a row reach every address modulo 16, wherever the vector's storage
      // begins.
      for (size_t align = 0; align < 16; ++align) {
        if (align + length > data.size()) continue;
        ASSERT_EQ(Crc32(start, data.data() + align, length), Zlib(start, data.data() + align, length))
            << "start " << start << ", length " << length << ", alignment " << align;
      }
    }
  }
}

TEST(Crc32, PiecesAddUpToTheWhole) {
  const std::vector<unsigned char> data = Noise(3 << 20);
  const uint32_t whole = Zlib(0, data.data(), data.size());
  EXPECT_EQ(Crc32(0, data.data(), data.size()), whole);
  std::mt19937 random(3);
  uint32_t crc = 0;
  for (size_t at = 0; at < data.size();) {
    // A draw can be 0: that empty piece must leave the CRC as it was, and the loop draws again.
    // The minimum cuts the last piece to what remains.
    size_t n = std::min<size_t>(data.size() - at, random() % 200000);
    crc = Crc32(crc, data.data() + at, n);
    at += n;
  }
  EXPECT_EQ(crc, whole);
}

TEST(Crc32, KnownValues) {
  // The array also holds the terminating zero, so the length passed is 9, not its size.
  const unsigned char digits[] = "123456789";
  EXPECT_EQ(Crc32(0, digits, 9), 0xCBF43926u);
  const std::vector<unsigned char> zeros(1000, 0);
  EXPECT_EQ(Crc32(0, zeros.data(), zeros.size()), Zlib(0, zeros.data(), zeros.size()));
  const std::vector<unsigned char> ones(1000, 0xFF);
  EXPECT_EQ(Crc32(0, ones.data(), ones.size()), Zlib(0, ones.data(), ones.size()));
}

}  // namespace
