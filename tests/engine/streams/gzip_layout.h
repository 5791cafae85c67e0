// The layout of what the gzip writer makes, read back byte by byte and independently of the
// stream code: the data member, then (for content of two chunks and more) the index member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gzip_layout {

using Bytes = std::vector<unsigned char>;

inline uint64_t Little(const Bytes& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The length of the index member at the end of file, 0 when it ends otherwise: an empty member
// (03 00 and eight zeros) whose extra field is the 'KX' subfield and whose last field before the
// deflate block gives its own length.
inline size_t IndexMemberLength(const Bytes& file) {
  if (file.size() < 52) return 0;
  const size_t end = file.size();
  static const unsigned char tail[10] = {0x03, 0x00};
  for (size_t i = 0; i < 10; ++i) {
    if (file[end - 10 + i] != tail[i]) return 0;
  }
  const size_t length = static_cast<size_t>(Little(file, end - 14, 4));
  if (length < 52 || length > end) return 0;
  const size_t at = end - length;
  if (file[at] != 0x1F || file[at + 1] != 0x8B || file[at + 3] != 0x04 || file[at + 12] != 'K' ||
      file[at + 13] != 'X') {
    return 0;
  }
  return length;
}

// The file without its index member.
inline Bytes DataMember(const Bytes& file) {
  return Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(IndexMemberLength(file)));
}

// The index's fields, at their offsets from the member's start.
struct Fields {
  int version, shift;
  uint64_t content, member, count;
  std::vector<std::pair<uint32_t, uint32_t>> chunks;   // compressed length, CRC-32
};

inline Fields ReadFields(const Bytes& file) {
  const size_t at = file.size() - IndexMemberLength(file) + 16;
  Fields f{file[at], file[at + 1], Little(file, at + 2, 8), Little(file, at + 10, 8),
           Little(file, at + 18, 4), {}};
  for (uint64_t i = 0; i < f.count; ++i) {
    f.chunks.emplace_back(static_cast<uint32_t>(Little(file, at + 22 + 8 * i, 4)),
                          static_cast<uint32_t>(Little(file, at + 26 + 8 * i, 4)));
  }
  return f;
}

}  // namespace gzip_layout
