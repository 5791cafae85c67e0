// The chunk index: its bytes, finding it at a file's end, and collecting it while writing.
#include "engine/streams/gzip_index.h"

#include <zlib.h>

#include <cstring>

#include "engine/streams/byte_source.h"

namespace {

constexpr unsigned char SubfieldId1 = 'K', SubfieldId2 = 'X';
constexpr unsigned char Version = 1;
// Not the data member's system byte, which is the zlib build's: the index is the same bytes
// whichever build wrote it.
constexpr unsigned char SystemUnknown = 0xFF;
constexpr size_t HeaderBytes = 12;        // magic to XLEN
constexpr size_t SubfieldHeadBytes = 4;   // id and LEN
constexpr size_t PayloadFixed = 26;       // version to chunk count, and the index length
constexpr size_t TailBytes = GzipIndex::TailBytes;
constexpr size_t EndBytes = 10;           // empty block and trailer
constexpr size_t MaxMember = HeaderBytes + 65535 + EndBytes;

void Put(std::vector<unsigned char>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint64_t Get(const unsigned char* at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

}  // namespace

uint64_t GzipIndex::contentOf(size_t i) const {
  const uint64_t before = uint64_t(i) * chunkContent();
  if (before >= contentLength) return 0;
  const uint64_t left = contentLength - before;
  return left < chunkContent() ? left : chunkContent();
}

uint64_t GzipIndex::compressedBound() const {
  // Stored blocks take 5 bytes for each 64 KiB; each block of the writer ends with a flush.
  const uint64_t content = chunkContent();
  return content + content / 1024 + 1024;
}

std::vector<unsigned char> EncodeGzipIndex(const GzipIndex& index) {
  const size_t count = index.chunks.size();
  const size_t length = PayloadFixed + 8 * count;
  std::vector<unsigned char> out;
  out.reserve(index.encodedLength());
  out.insert(out.end(), {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, SystemUnknown});
  Put(out, SubfieldHeadBytes + length, 2);
  out.push_back(SubfieldId1);
  out.push_back(SubfieldId2);
  Put(out, length, 2);
  out.push_back(Version);
  out.push_back(static_cast<unsigned char>(index.shift));
  Put(out, index.contentLength, 8);
  Put(out, index.memberLength, 8);
  Put(out, count, 4);
  for (const GzipIndex::Chunk& chunk : index.chunks) {
    Put(out, chunk.compressed, 4);
    Put(out, chunk.crc, 4);
  }
  Put(out, index.encodedLength(), 4);
  out.insert(out.end(), {0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

IndexFound ReadGzipIndex(CByteSource& source, int64_t memberStart,
                         const unsigned char (&tail)[GzipIndex::TailBytes], GzipIndex& index) {
  if (!source.seekable()) return IndexFound::None;
  const int64_t fileLength = source.length();
  if (memberStart < 0 || fileLength - memberStart < int64_t(GzipIndex::FixedBytes)) {
    return IndexFound::None;
  }
  static const unsigned char End[EndBytes] = {0x03, 0x00};
  if (std::memcmp(tail + 4, End, EndBytes) != 0) return IndexFound::None;
  const uint64_t length = Get(tail, 4);
  if (length < GzipIndex::FixedBytes || length > MaxMember ||
      length > uint64_t(fileLength - memberStart)) {
    return IndexFound::None;
  }
  std::vector<unsigned char> member(static_cast<size_t>(length));
  const int64_t indexStart = fileLength - int64_t(length);
  if (!source.readAt(indexStart, member.data(), member.size())) return IndexFound::None;
  const unsigned char* m = member.data();
  if (m[0] != 0x1F || m[1] != 0x8B || m[2] != 8 || m[3] != 0x04 || m[12] != SubfieldId1 ||
      m[13] != SubfieldId2) {
    return IndexFound::None;
  }
  // From here on the member says it is an index: what does not hold together is damage.
  const uint64_t xlen = Get(m + 10, 2), len = Get(m + 14, 2);
  if (xlen != length - HeaderBytes - EndBytes || len + SubfieldHeadBytes != xlen ||
      len < PayloadFixed) {
    return IndexFound::Damaged;
  }
  const unsigned char* p = m + HeaderBytes + SubfieldHeadBytes;
  if (p[0] != Version) return IndexFound::None;   // a later layout: read without it
  GzipIndex found;
  found.shift = p[1];
  found.contentLength = Get(p + 2, 8);
  found.memberLength = Get(p + 10, 8);
  const uint64_t count = Get(p + 18, 4);
  if (found.shift < GzipIndex::MinShift || found.shift > GzipIndex::MaxShift || count < 2 ||
      count > GzipIndex::MaxChunks || len != PayloadFixed + 8 * count) {
    return IndexFound::Damaged;
  }
  // Members joined behind another file: this index is of a member further on.
  if (found.memberLength > uint64_t(indexStart - memberStart) ||
      indexStart - int64_t(found.memberLength) != memberStart) {
    return IndexFound::None;
  }
  const uint64_t chunkContent = found.chunkContent();
  if (found.contentLength <= (count - 1) * chunkContent || found.contentLength > count * chunkContent) {
    return IndexFound::Damaged;
  }
  found.chunks.resize(static_cast<size_t>(count));
  const unsigned char* c = p + 22;
  for (GzipIndex::Chunk& chunk : found.chunks) {
    chunk.compressed = static_cast<uint32_t>(Get(c, 4));
    chunk.crc = static_cast<uint32_t>(Get(c + 4, 4));
    c += 8;
    if (chunk.compressed == 0 || chunk.compressed > found.compressedBound()) return IndexFound::Damaged;
  }
  index = std::move(found);
  return IndexFound::Found;
}

void CGzipIndexBuilder::add(size_t compressed, uint32_t crc, size_t content) {
  compressedTotal_ += compressed;
  contentTotal_ += content;
  if (overflow_) return;
  current_.compressed += static_cast<uint32_t>(compressed);
  current_.crc = static_cast<uint32_t>(crc32_combine(current_.crc, crc, static_cast<z_off_t>(content)));
  currentContent_ += content;
  currentOpen_ = true;
  if (currentContent_ == index_.chunkContent()) close();
}

void CGzipIndexBuilder::close() {
  index_.chunks.push_back(current_);
  current_ = GzipIndex::Chunk{};
  currentContent_ = 0;
  currentOpen_ = false;
  if (index_.chunks.size() < GzipIndex::MaxChunks) return;
  if (index_.shift == GzipIndex::MaxShift) {
    overflow_ = true;
    return;
  }
  // Twice the content in each chunk: the flush points of every other chunk remain.
  std::vector<GzipIndex::Chunk> joined;
  joined.reserve(index_.chunks.size() / 2);
  for (size_t i = 0; i + 1 < index_.chunks.size(); i += 2) {
    GzipIndex::Chunk both;
    both.compressed = index_.chunks[i].compressed + index_.chunks[i + 1].compressed;
    both.crc = static_cast<uint32_t>(crc32_combine(index_.chunks[i].crc, index_.chunks[i + 1].crc,
                                                   static_cast<z_off_t>(index_.chunkContent())));
    joined.push_back(both);
  }
  index_.chunks = std::move(joined);
  ++index_.shift;
}

std::vector<unsigned char> CGzipIndexBuilder::finish(size_t headerLength) {
  if (overflow_) return {};
  if (currentOpen_) {
    if (currentContent_ == 0 && !index_.chunks.empty()) {
      // The final block alone, when the content ends on a chunk's end: it is the last chunk's.
      index_.chunks.back().compressed += current_.compressed;
    } else {
      index_.chunks.push_back(current_);
    }
    currentOpen_ = false;
  }
  if (index_.chunks.size() < 2 || index_.chunks.size() > GzipIndex::MaxChunks) return {};
  index_.contentLength = contentTotal_;
  index_.memberLength = headerLength + compressedTotal_ + 8;
  if (index_.encodedLength() * 1000 > index_.memberLength) return {};
  return EncodeGzipIndex(index_);
}
