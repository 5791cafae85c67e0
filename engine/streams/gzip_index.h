// The chunk index kelpa writes behind its own gzip members, so that a reader that can seek may
// inflate the chunks of a member on several threads.
//
// The block writer ends every eighth block with a full flush (no dictionary reaches across), so
// the member's deflate data fall into chunks of ChunkContent content bytes that each inflate on
// their own. Their lengths and CRC-32s go into an empty gzip member after the data member, in
// an extra-field subfield of its own, which every gzip reader passes over as an empty member
// that adds no bytes. Layout of that member (little-endian throughout):
//
//   1F 8B 08 04   magic, deflate, FEXTRA alone
//   00 00 00 00   no time
//   00 FF         extra flags 0, system unknown (the same bytes from every build)
//   XLEN (2)      = 4 + LEN
//   'K' 'X' LEN (2)          the subfield
//     version (1)            1
//     chunk shift (1)        every chunk but the last holds 2^shift content bytes (20 to 22)
//     content length (8)     of the data member
//     member length (8)      of the data member, its first header byte to its last trailer byte
//     chunk count (4)        N, at least 2
//     N x { compressed length (4), CRC-32 (4) }
//                            the chunks' deflate bytes, from the end of the data member's
//                            header on, and the CRC-32 of each chunk's content
//     index length (4)       of this whole member, so that it is found from the file's end
//   03 00         an empty final deflate block
//   00 x 8        CRC-32 and length of nothing
//
// So LEN = 26 + 8N and the member is 52 + 8N bytes, at most 65,535 bytes of extra field: at
// most MaxChunks chunks; beyond that the chunks are joined in pairs (the shift grows), and a
// member of more than MaxChunks chunks of the largest size carries no index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CByteSource;

struct GzipIndex {
  static constexpr int BlockShift = 17;          // the block writer's 128 KiB blocks
  static constexpr int ChunkBlocks = 8;          // a full flush every eighth block
  static constexpr int MinShift = 20;            // 1 MiB chunks
  static constexpr int MaxShift = 22;            // 4 MiB: the reader holds a few of them
  static constexpr size_t MaxChunks = 8188;
  static constexpr size_t FixedBytes = 52;       // the member without its chunks
  static constexpr size_t TailBytes = 14;        // its length field, the empty block, the trailer

  struct Chunk {
    uint32_t compressed = 0;
    uint32_t crc = 0;
  };

  int shift = MinShift;
  uint64_t contentLength = 0;
  uint64_t memberLength = 0;
  std::vector<Chunk> chunks;

  uint64_t chunkContent() const { return uint64_t(1) << shift; }
  // The content bytes of chunk i.
  uint64_t contentOf(size_t i) const;
  // The most deflate bytes a chunk of chunkContent() may take: stored blocks at worst, with
  // room for the block ends; a larger length is no chunk this writer made.
  uint64_t compressedBound() const;
  size_t encodedLength() const { return FixedBytes + 8 * chunks.size(); }
};

// The index member's bytes.
std::vector<unsigned char> EncodeGzipIndex(const GzipIndex& index);

// What the end of a source says: no index there (the member is read serially), an index that
// does not hold together (damage), or one that does, for a data member that begins at the
// source offset memberStart. An index that holds together but describes a member elsewhere
// (members joined after another file) counts as none.
// tail is the source's last TailBytes bytes, which the reader looks at once for this and for
// the length a member's trailer records.
enum class IndexFound { None, Damaged, Found };
IndexFound ReadGzipIndex(CByteSource& source, int64_t memberStart,
                         const unsigned char (&tail)[GzipIndex::TailBytes], GzipIndex& index);

// Collects the blocks of the member being written and makes the index at its end.
class CGzipIndexBuilder {
public:
  // One block as written out, in order: its deflate bytes, the CRC-32 and length of its
  // content. Every block but the last holds a whole block's content.
  void add(size_t compressed, uint32_t crc, size_t content);
  // The index of the member whose header is headerLength bytes, when it is worth its bytes: at
  // least two chunks, and no more than a thousandth of the member. Empty otherwise.
  std::vector<unsigned char> finish(size_t headerLength);

private:
  void close();
  GzipIndex index_;
  GzipIndex::Chunk current_;
  uint64_t currentContent_ = 0;
  uint64_t compressedTotal_ = 0;
  uint64_t contentTotal_ = 0;
  bool currentOpen_ = false;
  bool overflow_ = false;
};
