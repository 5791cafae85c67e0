// Sparse files as tar stores them: only the extents that hold data, one after another, with a
// map of where each belongs in the file and the file's real size. Four forms carry the map: GNU's
// old 'S' headers (four extents in the header, 21 in each extension block that follows), and the
// pax forms 0.0 (repeated GNU.sparse.offset / GNU.sparse.numbytes records), 0.1 (one
// GNU.sparse.map record "offset,length,...") and 1.0 (decimal lines at the start of the data,
// padded to whole blocks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SparseExtent {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct CSparseMap {
  std::vector<SparseExtent> extents;
  uint64_t realSize = 0;

  // True when the map describes storedSize bytes of data laid out inside realSize: extents in
  // order, none overlapping the one before or reaching past the real size, their lengths adding
  // up to the data stored. A map that fails this would write outside the file or lose its place
  // in the archive.
  bool fits(uint64_t storedSize) const;
};

namespace sparse {

// GNU old form: the header's and each extension block's extents. blockOffset is where the first
// extent of count extents starts; an extent whose length field begins with a NUL ends the list.
// The numbers are octal or base-256. Appends to out.
void ReadOldExtents(const unsigned char* block, int blockOffset, int count,
                    std::vector<SparseExtent>& out);

inline constexpr int OldHeaderExtentsOffset = 386, OldHeaderExtentCount = 4;
inline constexpr int OldHeaderExtendedOffset = 482, OldHeaderRealSizeOffset = 483;
inline constexpr int OldExtensionExtentCount = 21, OldExtensionExtendedOffset = 504;
inline constexpr int OldExtentWidth = 24, OldNumberWidth = 12;

// The 0.1 form's list "offset,length,offset,length...". False when it is not pairs of decimal
// numbers.
bool ParseList(const std::string& text, std::vector<SparseExtent>& out);

// The 1.0 form's map at the start of the data, fed one block at a time: the number of extents,
// then an offset and a length for each, every number ended by a newline.
class CMapText {
public:
  // Takes the next block of the data. False when the text is not such a map.
  bool feed(const char* data, size_t size);
  // True once the last number of the map has been read (the rest of that block is padding).
  bool complete() const { return count_ >= 0 && extents_.size() == static_cast<size_t>(count_) && !half_; }
  std::vector<SparseExtent> take() { return std::move(extents_); }

private:
  bool number(uint64_t value);
  int64_t count_ = -1;
  std::vector<SparseExtent> extents_;
  bool half_ = false;     // an offset has been read, its length not yet
  bool digits_ = false;   // the number being read has a digit
  uint64_t value_ = 0;
};

// The logical content of a sparse file in order: holes and the runs of stored data between them.
class CLayout {
public:
  explicit CLayout(const CSparseMap& map) : map_(map) {}
  struct Piece {
    bool hole = false;
    uint64_t length = 0;   // 0: the end of the file
  };
  // The next piece; a data piece stands for that many bytes of the stored data, in order.
  Piece next();

private:
  const CSparseMap& map_;
  size_t extent_ = 0;
  uint64_t position_ = 0;
};

}  // namespace sparse
