// The chunk index of kelpa's own gzip files: its bytes, checked against the deflate data with
// zlib alone (each chunk inflates by itself to its part of the content, with the CRC-32 the
// index gives); the same bytes whatever the threads; reading with it on either inflater and any
// number of threads; and an index that is wrong, cut or lying refused as damage, never
// delivering a byte that is not the content's.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/streams/byte_source.h"
#include "engine/streams/gzip_block_writer.h"
#include "engine/streams/gzip_member_reader.h"
#include "engine/streams/stream.h"
#include "tests/engine/streams/gzip_layout.h"
#include "tests/engine/streams/inflate_engines.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

constexpr size_t Block = CGzipBlockWriter::BlockSize;
constexpr size_t Chunk = 8 * Block;

Bytes Written(const Bytes& content, int threads, int level = StreamOptions::DefaultLevel) {
  Bytes out;
  CGzipBlockWriter writer(
      [&out](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
      },
      level);
  writer.setThreads(threads);
  EXPECT_TRUE(writer.write(content.data(), content.size()));
  EXPECT_TRUE(writer.finish());
  return out;
}

// Raw deflate bytes inflated by zlib from a fresh state, with no dictionary: the content and
// whether the deflate stream ended, which must be exactly at the bytes' end when it did.
Bytes InflateAlone(const unsigned char* data, size_t length, size_t expect, bool& ended) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expect + 1);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_SYNC_FLUSH);
  ended = result == Z_STREAM_END;
  EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END) << result;
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

struct LayoutCase {
  const char* what;
  size_t size;
  size_t chunks;   // 0: no index
};

class IndexLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(IndexLayout, ChunksInflateAloneToTheirPartWithTheirCrc) {
  const LayoutCase& c = GetParam();
  const Bytes content = MixedData(c.size, 31);
  const Bytes file = Written(content, 3);
  const size_t indexLength = gzip_layout::IndexMemberLength(file);
  if (c.chunks == 0) {
    EXPECT_EQ(indexLength, 0u);
    return;
  }
  ASSERT_GT(indexLength, 0u);
  EXPECT_EQ(indexLength, 52 + 8 * c.chunks);
  EXPECT_LE(indexLength * 1000, file.size()) << "at most a thousandth of the archive";
  const gzip_layout::Fields f = gzip_layout::ReadFields(file);
  EXPECT_EQ(f.version, 1);
  EXPECT_EQ(f.shift, 20);
  EXPECT_EQ(f.content, content.size());
  EXPECT_EQ(f.member, file.size() - indexLength);
  ASSERT_EQ(f.count, c.chunks);
  // The index member itself: empty, every field where the layout puts it.
  const size_t at = file.size() - indexLength;
  EXPECT_EQ(file[at + 2], 8);
  EXPECT_EQ(gzip_layout::Little(file, at + 4, 4), 0u) << "no time";
  EXPECT_EQ(file[at + 9], 0xFF) << "system unknown, whichever build wrote it";
  EXPECT_EQ(gzip_layout::Little(file, at + 10, 2), indexLength - 22) << "XLEN";
  EXPECT_EQ(gzip_layout::Little(file, at + 14, 2), indexLength - 26) << "LEN";
  EXPECT_EQ(gzip_layout::Little(file, file.size() - 14, 4), indexLength);

  size_t offset = 10;   // zlib's header: no name, no extra field
  for (size_t i = 0; i < f.count; ++i) {
    const size_t from = i * Chunk, part = std::min(Chunk, content.size() - from);
    bool ended = false;
    const Bytes got = InflateAlone(file.data() + offset, f.chunks[i].first, part, ended);
    EXPECT_TRUE(got.size() == part && std::equal(got.begin(), got.end(), content.begin() + from)) << i;
    EXPECT_EQ(ended, i + 1 == f.count) << i;
    EXPECT_EQ(f.chunks[i].second, crc32(0, content.data() + from, static_cast<uInt>(part))) << i;
    offset += f.chunks[i].first;
  }
  // Behind the last chunk: the data member's trailer, then the index member.
  EXPECT_EQ(offset + 8, f.member);
  EXPECT_EQ(gzip_layout::Little(file, offset, 4), crc32(0, content.data(), static_cast<uInt>(content.size())));
  EXPECT_EQ(gzip_layout::Little(file, offset + 4, 4), uint32_t(content.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndexLayout,
    ::testing::Values(LayoutCase{"one chunk has none", Chunk, 0},
                      LayoutCase{"a chunk and a byte", Chunk + 1, 2},
                      // The final block alone would start a chunk of nothing: it ends the last.
                      LayoutCase{"two chunks exactly", 2 * Chunk, 2},
                      LayoutCase{"three and a half", 3 * Chunk + Chunk / 2, 4}),
    CaseName());

// Content that compresses to almost nothing would pay more for its index than a thousandth.
TEST(IndexLayoutCost, ATinyMemberCarriesNoIndex) {
  const Bytes zeros(4 * Chunk, 0);
  const Bytes file = Written(zeros, 2);
  EXPECT_EQ(gzip_layout::IndexMemberLength(file), 0u);
  EXPECT_LT(file.size(), 52u * 1000);
}

TEST(IndexLayoutCost, TheBytesDoNotDependOnTheThreads) {
  const Bytes content = MixedData(5 * Chunk + 777, 32);
  const Bytes one = Written(content, 1);
  EXPECT_GT(gzip_layout::IndexMemberLength(one), 0u);
  for (int threads : {2, 3, 8}) EXPECT_TRUE(Written(content, threads) == one) << threads;
  // Level 0 stores: chunks of stored blocks are indexed too.
  const Bytes stored = Written(content, 1, 0);
  EXPECT_GT(gzip_layout::IndexMemberLength(stored), 0u);
  EXPECT_TRUE(Written(content, 4, 0) == stored);
}

const Bytes Content = MixedData(3 * Chunk + Chunk / 2, 33);
const Bytes& Indexed() {
  static const Bytes file = Written(Content, 4);
  return file;
}

// What a member reader delivers of path, read in pieces of chunk, and whether a read failed (or
// the data were cut short, which the stream's read reports).
Bytes ReadWith(const std::string& path, const CGzipMemberReader::Options& options, size_t chunk,
               bool& failed, bool* used = nullptr) {
  auto source = CByteSource::Open(path);
  EXPECT_TRUE(source);
  CGzipMemberReader reader(*source, options);
  EXPECT_TRUE(reader.valid());
  if (used) *used = reader.index() != nullptr;
  Bytes out;
  Bytes buffer(chunk);
  failed = false;
  for (;;) {
    const int64_t n = reader.read(buffer.data(), static_cast<int64_t>(chunk));
    if (n < 0) failed = true;
    if (n <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  // Data that end inside a member fail the stream's read after its last bytes.
  if (reader.truncated()) failed = true;
  return out;
}

TEST(IndexedReading, EveryInflaterAndThreadCountGivesTheContent) {
  CScratchDir dir;
  const std::string path = dir.path("i.tgz");
  WriteFile(path, Indexed());
  for (InflateEngine engine : Engines()) {
    for (int threads : {1, 2, 4, 8}) {
      for (size_t chunk : {size_t(512), Chunk + 1}) {
        CGzipMemberReader::Options options;
        options.engine = engine;
        options.threads = threads;
        bool failed = true, used = false;
        const Bytes got = ReadWith(path, options, chunk, failed, &used);
        EXPECT_TRUE(used) << EngineName(engine);
        EXPECT_FALSE(failed) << EngineName(engine) << " " << threads;
        EXPECT_TRUE(got == Content) << EngineName(engine) << " " << threads << " " << got.size();
      }
    }
  }
}

// Through the stream: the size the index records, seeks forward and back across chunks, and a
// pipe, which cannot be read from its end, read serially.
TEST(IndexedReading, TheStreamSeeksAndAPipeReadsSerially) {
  CScratchDir dir;
  const std::string path = dir.path("i.tgz");
  WriteFile(path, Indexed());
  auto s = OpenAs(path, CompressionCode::Gzip);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uncompressedSize(), int64_t(Content.size()));
  Bytes b(16);
  for (int64_t at : {int64_t(Chunk + 5), int64_t(3), int64_t(3 * Chunk - 8), int64_t(2 * Chunk + 1), int64_t(0),
                     int64_t(Content.size() - 16)}) {
    ASSERT_EQ(s->seek(at, SEEK_SET), at);
    ASSERT_EQ(s->read(b.data(), 16), 16) << at;
    EXPECT_TRUE(std::equal(b.begin(), b.end(), Content.begin() + at)) << at;
  }
  EXPECT_EQ(s->read(b.data(), 16), 0);
  EXPECT_TRUE(s->close());

  CPipeFeeder feeder(Indexed(), 70000);
  auto piped = OpenStreamForReading(feeder.source(), CompressionCode::Gzip);
  ASSERT_TRUE(piped);
  bool failed = false;
  EXPECT_TRUE(ReadAll(*piped, 65536, &failed) == Content);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(piped->close());
}

// Offsets in the index member, from its first byte.
constexpr size_t Payload = 16, ShiftAt = Payload + 1, ContentAt = Payload + 2, MemberAt = Payload + 10,
                 CountAt = Payload + 18, ChunksAt = Payload + 22;

void PutLittle(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

struct DamageCase {
  const char* what;
  Bytes (*change)(Bytes);
  bool refused;   // a read fails; otherwise the content is read whole, as without an index
};

size_t IndexAt(const Bytes& b) { return b.size() - gzip_layout::IndexMemberLength(b); }

class IndexDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(IndexDamage, IsRefusedAndNeverGivesWrongBytes) {
  const DamageCase& c = GetParam();
  CScratchDir dir;
  const std::string path = dir.path("d.tgz");
  WriteFile(path, c.change(Indexed()));
  for (InflateEngine engine : Engines()) {
    for (int threads : {1, 4}) {
      CGzipMemberReader::Options options;
      options.engine = engine;
      options.threads = threads;
      bool failed = false;
      const Bytes got = ReadWith(path, options, 100000, failed);
      const std::string where = std::string(EngineName(engine)) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(failed, c.refused) << where;
      if (c.refused) {
        // (A file cut inside its index is read without it: the content comes whole, the cut
        // fails the read behind it.)
        EXPECT_LE(got.size(), Content.size()) << where;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), Content.begin())) << where << ": wrong bytes";
      } else {
        EXPECT_TRUE(got == Content) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndexDamage,
    ::testing::Values(
        DamageCase{"a chunk's crc lies",
                   [](Bytes b) {
                     b[IndexAt(b) + ChunksAt + 8 + 4] ^= 1;
                     return b;
                   },
                   true},
        DamageCase{"the first chunk's crc lies",
                   [](Bytes b) {
                     b[IndexAt(b) + ChunksAt + 4] ^= 0x80;
                     return b;
                   },
                   true},
        // The lengths still add up to the member: the first chunk no longer ends at a flush.
        DamageCase{"a boundary one byte late",
                   [](Bytes b) {
                     const size_t at = IndexAt(b) + ChunksAt;
                     PutLittle(b, at, gzip_layout::Little(b, at, 4) + 1, 4);
                     PutLittle(b, at + 8, gzip_layout::Little(b, at + 8, 4) - 1, 4);
                     return b;
                   },
                   true},
        DamageCase{"a boundary a block early",
                   [](Bytes b) {
                     const size_t at = IndexAt(b) + ChunksAt;
                     PutLittle(b, at, gzip_layout::Little(b, at, 4) - 3000, 4);
                     PutLittle(b, at + 8, gzip_layout::Little(b, at + 8, 4) + 3000, 4);
                     return b;
                   },
                   true},
        DamageCase{"the content one byte longer",
                   [](Bytes b) {
                     const size_t at = IndexAt(b) + ContentAt;
                     PutLittle(b, at, gzip_layout::Little(b, at, 8) + 1, 8);
                     return b;
                   },
                   true},
        DamageCase{"chunks of twice the size",
                   [](Bytes b) {
                     b[IndexAt(b) + ShiftAt] = 21;
                     return b;
                   },
                   true},
        DamageCase{"chunks far larger than written",
                   [](Bytes b) {
                     b[IndexAt(b) + ShiftAt] = 40;
                     return b;
                   },
                   true},
        DamageCase{"one chunk fewer counted",
                   [](Bytes b) {
                     const size_t at = IndexAt(b) + CountAt;
                     PutLittle(b, at, gzip_layout::Little(b, at, 4) - 1, 4);
                     return b;
                   },
                   true},
        DamageCase{"a chunk entry cut out",
                   [](Bytes b) {
                     const size_t at = IndexAt(b) + ChunksAt + 8;
                     b.erase(b.begin() + at, b.begin() + at + 8);
                     return b;
                   },
                   true},
        DamageCase{"the file cut inside the index",
                   [](Bytes b) {
                     b.resize(b.size() - 20);
                     return b;
                   },
                   true},
        DamageCase{"a middle chunk's data damaged",
                   [](Bytes b) {
                     const size_t at = 10 + gzip_layout::ReadFields(b).chunks[0].first + 1000;
                     std::fill(b.begin() + at, b.begin() + at + 16, 0xFF);
                     return b;
                   },
                   true},
        DamageCase{"the data member's crc wrong",
                   [](Bytes b) {
                     b[IndexAt(b) - 8] ^= 1;
                     return b;
                   },
                   true},
        // An index of some other member (this one joined behind another file) is not used.
        DamageCase{"a member length that is not this member's",
                   [](Bytes b) {
                     const size_t at = IndexAt(b) + MemberAt;
                     PutLittle(b, at, gzip_layout::Little(b, at, 8) - 1, 8);
                     return b;
                   },
                   false},
        DamageCase{"a later layout's version",
                   [](Bytes b) {
                     b[IndexAt(b) + Payload] = 2;
                     return b;
                   },
                   false}),
    CaseName());

}  // namespace
