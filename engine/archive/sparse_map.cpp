// Sparse maps in each of tar's forms, checked against their file, and walked as holes and data.
#include "engine/archive/sparse_map.h"

#include "engine/archive/header_fields.h"

bool CSparseMap::fits(uint64_t storedSize) const {
  uint64_t end = 0;
  uint64_t total = 0;
  for (const SparseExtent& e : extents) {
    // Extents must rise without overlap, though they may touch. Testing the offset against
    // realSize first keeps the subtraction from wrapping, and as the lengths then fit side by side
    // in realSize, total cannot overflow. With realSize 100, (0, 10) and (50, 20) need a
    // storedSize of 30.
    if (e.offset < end || e.offset > realSize || e.length > realSize - e.offset) return false;
    end = e.offset + e.length;
    total += e.length;
  }
  return total == storedSize;
}

namespace sparse {

void ReadOldExtents(const unsigned char* block, int blockOffset, int count,
                    std::vector<SparseExtent>& out) {
  for (int i = 0; i < count; ++i) {
    const unsigned char* field = block + blockOffset + i * OldExtentWidth;
    // A NUL as the first byte of the length ends the list; a base-256 length has its top bit set
    // there, so it is not taken for the end.
    if (field[OldNumberWidth] == 0) break;
    int64_t offset = header::TarNumber(field, OldNumberWidth);
    int64_t length = header::TarNumber(field + OldNumberWidth, OldNumberWidth);
    // A negative number cannot be placed; the map check refuses the huge value it becomes.
    out.push_back(SparseExtent{static_cast<uint64_t>(offset), static_cast<uint64_t>(length)});
  }
}

// "0,512,1024,512" gives (0, 512) and (1024, 512). Empty text, a trailing comma or an odd count of
// numbers fails, and out is then left untouched.
bool ParseList(const std::string& text, std::vector<SparseExtent>& out) {
  std::vector<uint64_t> numbers;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    size_t end = comma == std::string::npos ? text.size() : comma;
    if (end == start) return false;
    uint64_t n = 0;
    for (size_t i = start; i < end; ++i) {
      char c = text[i];
      if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return false;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    numbers.push_back(n);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (numbers.size() % 2 != 0) return false;
  for (size_t i = 0; i < numbers.size(); i += 2) out.push_back(SparseExtent{numbers[i], numbers[i + 1]});
  return true;
}

// value_ and digits_ outlast the call, so a number may be split between chunks: "51" and then
// "2\n" is 512. Bytes after the map is complete are not looked at.
bool CMapText::feed(const char* data, size_t size) {
  for (size_t i = 0; i < size && !complete(); ++i) {
    char c = data[i];
    if (c >= '0' && c <= '9') {
      if (value_ > (UINT64_MAX - 9) / 10) return false;
      value_ = value_ * 10 + static_cast<uint64_t>(c - '0');
      digits_ = true;
    } else if (c == '\n' && digits_) {
      if (!number(value_)) return false;
      value_ = 0;
      digits_ = false;
    } else {
      return false;
    }
  }
  return true;
}

// The count comes first, then offsets and lengths in turn; half_ is set while the last extent
// still waits for its length.
bool CMapText::number(uint64_t value) {
  if (count_ < 0) {
    // The extents are kept as they are read; the count claims nothing in advance.
    if (value > (uint64_t{1} << 40)) return false;
    count_ = static_cast<int64_t>(value);
  } else if (!half_) {
    extents_.push_back(SparseExtent{value, 0});
    half_ = true;
  } else {
    extents_.back().length = value;
    half_ = false;
  }
  return true;
}

CLayout::Piece CLayout::next() {
  Piece piece;
  while (extent_ < map_.extents.size()) {
    const SparseExtent& e = map_.extents[extent_];
    // A hole leaves extent_ where it is, so the next call finds position_ at the offset and
    // returns the data. This relies on the order that fits checks.
    if (position_ < e.offset) {
      piece.hole = true;
      piece.length = e.offset - position_;
      position_ = e.offset;
      return piece;
    }
    ++extent_;
    // An empty extent yields no data piece but can split a hole: with realSize 100, a lone (50, 0)
    // gives two holes of 50.
    if (e.length == 0) continue;
    piece.length = e.length;
    position_ += e.length;
    return piece;
  }
  if (position_ < map_.realSize) {
    piece.hole = true;
    piece.length = map_.realSize - position_;
    position_ = map_.realSize;
  }
  return piece;
}

}  // namespace sparse
