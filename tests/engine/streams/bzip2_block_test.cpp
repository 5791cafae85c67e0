// bzip2 block by block: the writer's pieces against libbz2's own blocks, the same bytes whatever
// the threads and the way the input arrives; the reader on files of every maker, with magics
// planted inside blocks, damage where a serial decode meets it, a bounded look for a missing
// magic, and every thread joined.
#include <gtest/gtest.h>

// On Windows the library's header brings windows.h along.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "engine/streams/bzip2_block_reader.h"
#include "engine/streams/bzip2_block_writer.h"
#include "engine/streams/bzip2_stream.h"
#include "tests/engine/streams/thread_count.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

constexpr uint64_t BlockMagic = 0x314159265359;
constexpr uint64_t EndMagic = 0x177245385090;

// What the writer makes of content, handed over in pieces of chunk; streams (when given) gets
// each output call, which is one stream each.
Bytes Written(const Bytes& content, int level, int threads, size_t chunk,
              std::vector<Bytes>* streams = nullptr) {
  Bytes out;
  CBzip2BlockWriter writer(
      [&](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        if (streams) streams->emplace_back(d, d + n);
        return true;
      },
      level);
  writer.setThreads(threads);
  for (size_t at = 0; at < content.size(); at += chunk) {
    EXPECT_TRUE(writer.write(content.data() + at, std::min(chunk, content.size() - at)));
  }
  EXPECT_TRUE(writer.finish());
  return out;
}

// libbz2 on its own, one stream, as the bzip2 program writes it.
Bytes LibraryWritten(const Bytes& content, int level) {
  Bytes out(content.size() + content.size() / 100 + 600);
  unsigned length = static_cast<unsigned>(out.size());
  char none = 0;   // the library wants an input even when it is empty
  char* in = content.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(content.data()));
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, in,
                                     static_cast<unsigned>(content.size()), level, 0, 30),
            BZ_OK);
  out.resize(length);
  return out;
}

struct Decoded {
  Bytes data;
  bool failed = false;
  uint64_t taken = 0;
};

// The reader's input from bytes in memory.
CBzip2BlockReader::Input FromMemory(const Bytes& file) {
  auto at = std::make_shared<size_t>(0);
  return [&file, at](void* to, size_t n) -> int64_t {
    n = std::min(n, file.size() - *at);
    std::memcpy(to, file.data() + *at, n);
    *at += n;
    return static_cast<int64_t>(n);
  };
}

// The reader on bytes, in reads of chunk bytes, to the end or the failure.
Decoded Read(const Bytes& file, int threads, size_t chunk = 100000) {
  CBzip2BlockReader reader(FromMemory(file), threads);
  Decoded d;
  Bytes buffer(chunk);
  for (;;) {
    const int64_t n = reader.read(buffer.data(), buffer.size());
    if (n < 0) {
      d.failed = true;
      EXPECT_EQ(reader.read(buffer.data(), buffer.size()), -1) << "damage stays";
      break;
    }
    if (n == 0) {
      EXPECT_EQ(reader.read(buffer.data(), buffer.size()), 0) << "the end stays";
      break;
    }
    d.data.insert(d.data.end(), buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(reader.damaged(), d.failed);
  d.taken = reader.sourcePosition();
  return d;
}

uint64_t BitsAt(const Bytes& b, uint64_t bit, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++bit) v = v << 1 | ((b[bit >> 3] >> (7 - (bit & 7))) & 1);
  return v;
}

// Every bit offset where a magic begins, looked for one bit at a time.
std::vector<uint64_t> MagicsIn(const Bytes& b, uint64_t magic) {
  std::vector<uint64_t> at;
  for (uint64_t bit = 0; bit + 48 <= b.size() * 8; ++bit) {
    if (BitsAt(b, bit, 48) == magic) at.push_back(bit);
  }
  return at;
}

// The bits of the blocks of one stream of libbz2's, each from its magic to the next magic.
std::vector<std::vector<bool>> BlocksOf(const Bytes& stream) {
  std::vector<uint64_t> starts = MagicsIn(stream, BlockMagic);
  starts.push_back(MagicsIn(stream, EndMagic).back());
  std::vector<std::vector<bool>> blocks;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    std::vector<bool> bits;
    for (uint64_t bit = starts[i]; bit < starts[i + 1]; ++bit) bits.push_back(BitsAt(stream, bit, 1) != 0);
    blocks.push_back(bits);
  }
  return blocks;
}

// Words and punctuation, no runs of four equal bytes: what the run-length step leaves as it is.
Bytes Text(size_t size, uint32_t seed) {
  static const char* const words[] = {"block ", "stream ", "kelpa ", "tar\n", "magic, ", "0123 ",
                                      "libbz2 ", "header\t", "data. ", "crc "};
  Bytes out;
  uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const char* w = words[x % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

// Runs of four of one byte after another: the run-length step's worst growth (5 bytes for 4),
// so a block holds fewer than level x 100,000 input bytes.
Bytes FourRuns(size_t size) {
  Bytes out;
  for (uint32_t i = 0; out.size() < size; ++i) out.insert(out.end(), 4, static_cast<unsigned char>('a' + i % 7));
  out.resize(size);
  return out;
}

// ---- the writer -------------------------------------------------------------------------------

// Ordinary data: the writer's streams hold the very blocks libbz2 makes of the whole input in
// one stream (the level's blocks, cut where the library cuts), one block each.
TEST(Bzip2BlockWriter, EachStreamHoldsTheBlockLibbz2MakesThere) {
  for (int level : {1, 2}) {
    const Bytes content = Text(level * 100000 * 3 + 54321, 5);
    std::vector<Bytes> streams;
    Written(content, level, 3, 65536, &streams);
    const auto library = BlocksOf(LibraryWritten(content, level));
    ASSERT_EQ(streams.size(), library.size()) << level;
    for (size_t i = 0; i < streams.size(); ++i) {
      EXPECT_EQ(std::string(streams[i].begin(), streams[i].begin() + 4), "BZh" + std::to_string(level));
      const auto ours = BlocksOf(streams[i]);
      ASSERT_EQ(ours.size(), 1u) << level << " stream " << i;
      EXPECT_TRUE(ours[0] == library[i]) << level << " block " << i;
    }
  }
}

struct WriterCase {
  const char* what;
  Bytes content;
  size_t blocks;   // streams written at level 1
};

class Bzip2WriterCases : public ::testing::TestWithParam<int> {};

// Any content: one block in every stream, the same bytes for 1, 2, 3 and 8 threads and for
// pieces around the block size, and the content back from libbz2 and the reader.
TEST(Bzip2BlockWriter, SameBytesWhateverTheThreadsAndPieces) {
  const size_t block = 100000;
  const WriterCase cases[] = {
      {"empty", {}, 1},
      {"one byte", {'x'}, 1},
      {"mixed", MixedData(5 * block + 17, 3), 0},
      {"runs of four", FourRuns(3 * block), 0},
      // The run-length step shrinks 255 zeros to 5 bytes: the input limit ends these pieces.
      {"zeros", Bytes(5 * CBzip2BlockWriter::RunInputLimit * block + 1, 0), 6},
      {"noise", RandomData(2 * block + 5, 4), 3},
  };
  for (const WriterCase& c : cases) {
    std::vector<Bytes> streams;
    const Bytes one = Written(c.content, 1, 1, c.content.size() + 1, &streams);
    if (c.blocks) {
      EXPECT_EQ(streams.size(), c.blocks) << c.what;
    }
    size_t total = 0;
    for (const Bytes& s : streams) {
      EXPECT_EQ(MagicsIn(s, BlockMagic).size(), c.content.empty() ? 0u : 1u) << c.what;
      EXPECT_EQ(MagicsIn(s, EndMagic).size(), 1u) << c.what;
      total += s.size();
    }
    EXPECT_EQ(total, one.size());
    const struct {
      int threads;
      size_t chunk;
    } runs[] = {{2, block - 1}, {3, block}, {8, block + 1}, {3, 7777}, {8, 1}};
    for (const auto& run : runs) {
      if (run.chunk == 1 && c.content.size() > block) continue;   // slow, and says nothing new
      EXPECT_TRUE(Written(c.content, 1, run.threads, run.chunk) == one)
          << c.what << ": threads " << run.threads << " pieces of " << run.chunk;
    }
    for (int threads : {1, 4}) {
      const Decoded d = Read(one, threads);
      EXPECT_FALSE(d.failed) << c.what;
      EXPECT_TRUE(d.data == c.content) << c.what;
    }
    // The empty input is the stream bzip2 makes of an empty file.
    if (c.content.empty()) {
      EXPECT_TRUE(one == LibraryWritten(c.content, 1));
    }
  }
}

TEST(Bzip2BlockWriter, TheMeterStopsWhereTheLibrarysBlockIsFull) {
  // Level 1 holds 99,981 bytes after the run-length step, and a run is added when the next one
  // begins: 19,997 runs of four (99,985 bytes) fill it, the byte after them does not fit.
  // That last byte begins a run the library carries on into the next block.
  const Bytes runs = FourRuns(200000);
  CBzip2BlockMeter meter(1);
  const size_t taken = meter.take(runs.data(), runs.size());
  EXPECT_EQ(taken, 4u * 19997 + 1);
  EXPECT_TRUE(meter.full());
  EXPECT_EQ(meter.carried(), 1u);
  EXPECT_EQ(meter.take(runs.data() + taken, 10), 0u);
  meter.reset();
  EXPECT_EQ(meter.take(runs.data(), 1000), 1000u);
  EXPECT_FALSE(meter.full());
  EXPECT_EQ(meter.carried(), 0u);
}

// An output that takes the first limit bytes and then fails, as a disk that fills up does.
TEST(Bzip2BlockWriter, AFailingOutputFailsTheWriterAndJoinsEveryWorker) {
  const Bytes content = MixedData(40 * 100000, 5);
  for (int threads : {1, 2, 8}) {
    for (size_t limit : {size_t(0), size_t(5), size_t(200000)}) {
      const int before = ThreadCount();
      size_t taken = 0;
      CBzip2BlockWriter writer(
          [&](const unsigned char*, size_t n) {
            if (taken + n > limit) return false;
            taken += n;
            return true;
          },
          1);
      writer.setThreads(threads);
      bool accepted = true;
      for (size_t at = 0; accepted && at < content.size(); at += 65536) {
        accepted = writer.write(content.data() + at, std::min<size_t>(65536, content.size() - at));
      }
      EXPECT_FALSE(accepted && writer.finish()) << threads << " threads, limit " << limit;
      EXPECT_FALSE(writer.write(content.data(), 1));
      EXPECT_FALSE(writer.finish());
      ExpectThreadsBackTo(before);
    }
  }
}

// A command that ends early destroys its stream midway: the workers are joined and the file
// holds whole streams of what was written.
TEST(Bzip2BlockWriter, DroppingTheStreamMidwayEndsItsWorkers) {
  CScratchDir dir;
  const std::string path = dir.path("dropped.bz2");
  const Bytes content = MixedData(2 << 20, 8);
  const int before = ThreadCount();
  {
    auto w = CreateStream(path, StreamOptions{CompressionCode::Bzip2, 1, 4});
    ASSERT_TRUE(w);
    ASSERT_EQ(w->write(content.data(), int(content.size())), int(content.size()));
  }
  ExpectThreadsBackTo(before);
  const Decoded d = Read(ReadFile(path), 2);
  EXPECT_FALSE(d.failed);
  EXPECT_TRUE(d.data == content);
}

// ---- the reader -------------------------------------------------------------------------------

// libbz2's files (what the bzip2 program writes) at levels 1 and 9, alone and back to back,
// and the writer's: the content, for every thread count and read size.
TEST(Bzip2BlockReader, DecodesEveryMakersFilesOnAnyThreads) {
  const Bytes a = MixedData(2500000, 11), b = Text(345678, 12), c = RandomData(250000, 13);
  struct Case {
    const char* what;
    Bytes file;
    Bytes content;
  };
  auto join = [](std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
      {"library level 9", LibraryWritten(a, 9), a},
      {"library level 1", LibraryWritten(a, 1), a},
      {"library 1 then 9 then 1", join({LibraryWritten(b, 1), LibraryWritten(c, 9), LibraryWritten(b, 1)}),
       join({b, c, b})},
      {"writer level 2", Written(a, 2, 4, 65536), a},
      {"writer then library", join({Written(c, 1, 2, 4096), LibraryWritten(b, 5)}), join({c, b})},
      {"zeros after", join({LibraryWritten(c, 1), Bytes(5000, 0)}), c},
  };
  for (const Case& k : cases) {
    for (int threads : {1, 2, 3, 8}) {
      for (size_t chunk : {size_t(1000), size_t(1) << 20}) {
        const Decoded d = Read(k.file, threads, chunk);
        EXPECT_FALSE(d.failed) << k.what << ", " << threads << " threads";
        EXPECT_TRUE(d.data == k.content) << k.what << ", " << threads << " threads";
      }
    }
  }
}

// Bytes drawn from a few values only: libbz2's block header lists the values in use as a bitmap
// of 16-bit groups, in the clear, and these values make groups 3, 4 and 5 spell a magic.
Bytes SpellingMagic(uint64_t magic, size_t size, uint32_t seed) {
  std::vector<unsigned char> values;
  for (int group = 0; group < 3; ++group) {
    const unsigned bits = static_cast<unsigned>(magic >> (32 - 16 * group)) & 0xFFFF;
    for (int i = 0; i < 16; ++i) {
      if (bits & (0x8000u >> i)) values.push_back(static_cast<unsigned char>((3 + group) * 16 + i));
    }
  }
  // No byte twice in a row: a run of four would add its count byte to the values in use.
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 3;
  for (size_t i = 0; i < size; ++i) {
    do {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out[i] = values[x % values.size()];
    } while (i > 0 && out[i] == out[i - 1]);
  }
  return out;
}

// A magic inside a block's bits is no block start: each block below carries one, the block
// magic in one file and the end magic in the other.
TEST(Bzip2BlockReader, AMagicPlantedInsideBlocksIsNoBlockStart) {
  for (uint64_t magic : {BlockMagic, EndMagic}) {
    const Bytes content = SpellingMagic(magic, 350000, 21);
    std::vector<Bytes> streams;
    const Bytes ours = Written(content, 1, 3, 65536, &streams);
    const Bytes library = LibraryWritten(content, 1);
    for (const Bytes* file : {&library, &ours}) {
      // Four blocks, and the magic spelled inside each of them.
      const size_t starts = MagicsIn(*file, BlockMagic).size(), ends = MagicsIn(*file, EndMagic).size();
      const size_t real = 4 + (file == &ours ? streams.size() : 1);
      ASSERT_EQ(streams.size(), 4u);
      EXPECT_EQ(starts + ends, real + 4) << "the magic spelled inside each block";
      for (int threads : {1, 4}) {
        const Decoded d = Read(*file, threads);
        EXPECT_FALSE(d.failed) << threads;
        EXPECT_TRUE(d.data == content) << threads;
      }
    }
  }
}

// The input sizes of the library's blocks of content at level (the writer's meter cuts where
// the library does, as the first writer test holds).
std::vector<size_t> BlockSizes(const Bytes& content, int level) {
  std::vector<size_t> sizes;
  CBzip2BlockMeter meter(level);
  for (size_t at = 0; at < content.size();) {
    const size_t n = meter.take(content.data() + at, content.size() - at) - meter.carried();
    sizes.push_back(n);
    at += n;
    meter.reset();
  }
  return sizes;
}

// Damage is met where a serial decode meets it, and shown only once every block before it is
// delivered; nothing of the damaged block is. Blocks of libbz2's one stream at level 1 (whose
// starts are found in the file) and of the writer's streams.
TEST(Bzip2BlockReader, DamageFailsAtTheBlockWhereItLies) {
  const Bytes content = Text(550000, 31);
  const std::vector<size_t> sizes = BlockSizes(content, 1);
  ASSERT_EQ(sizes.size(), 6u);
  auto before = [&](size_t block) {
    size_t n = 0;
    for (size_t i = 0; i < block; ++i) n += sizes[i];
    return n;
  };
  const Bytes library = LibraryWritten(content, 1);
  const std::vector<uint64_t> starts = MagicsIn(library, BlockMagic);
  ASSERT_EQ(starts.size(), 6u);
  std::vector<Bytes> streams;
  const Bytes ours = Written(content, 1, 2, 100000, &streams);
  ASSERT_EQ(streams.size(), 6u);
  size_t third = 0;
  for (size_t i = 0; i < 3; ++i) third += streams[i].size();

  struct Case {
    const char* what;
    Bytes file;
    size_t delivered;
  };
  auto flip = [](Bytes b, size_t at) {
    b[at] ^= 0x10;
    return b;
  };
  auto cut = [](Bytes b, size_t size) {
    b.resize(size);
    return b;
  };
  const Case cases[] = {
      {"a bit flipped in block 3", flip(library, starts[3] / 8 + 5000), before(3)},
      {"a bit flipped in block 0", flip(library, starts[0] / 8 + 300), 0},
      {"a block's CRC flipped", flip(library, starts[2] / 8 + 7), before(2)},
      {"cut inside block 4", cut(library, starts[4] / 8 + 1000), before(4)},
      {"cut inside the end magic", cut(library, library.size() - 8), content.size()},
      {"the stream CRC flipped", flip(library, library.size() - 2), content.size()},
      {"cut before the stream header's end", cut(library, 3), 0},
      {"writer: stream 3 flipped", flip(ours, third + streams[3].size() / 2), before(3)},
      {"writer: stream 3 cut", cut(ours, third + streams[3].size() / 2), before(3)},
      {"writer: stream 3's header broken", flip(ours, third + 2), before(3)},
      {"writer: garbage after the last", [&] { Bytes b = ours; b.push_back('x'); return b; }(), content.size()},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      const Decoded d = Read(c.file, threads, 65536);
      EXPECT_TRUE(d.failed) << c.what << ", " << threads << " threads";
      EXPECT_EQ(d.data.size(), c.delivered) << c.what << ", " << threads << " threads";
      EXPECT_TRUE(std::equal(d.data.begin(), d.data.end(), content.begin())) << c.what;
    }
  }
}

// A block whose next magic never comes: refused at a block's reach, not read on to the end.
TEST(Bzip2BlockReader, AMissingMagicIsRefusedWithinABlocksReach) {
  const Bytes start = LibraryWritten(Text(1000, 3), 9);
  const uint64_t size = uint64_t{1} << 30;
  for (int threads : {1, 4}) {
    uint64_t at = 0;
    uint32_t x = 99;
    CBzip2BlockReader reader(
        [&](void* to, size_t n) -> int64_t {
          auto* out = static_cast<unsigned char*>(to);
          n = static_cast<size_t>(std::min<uint64_t>(n, size - at));
          for (size_t i = 0; i < n; ++i, ++at) {
            // The header and the start of a block, then noise.
            if (at < 14) {
              out[i] = start[at];
            } else {
              x ^= x << 13;
              x ^= x >> 17;
              x ^= x << 5;
              out[i] = static_cast<unsigned char>(x);
            }
          }
          return static_cast<int64_t>(n);
        },
        threads);
    Bytes buffer(65536);
    EXPECT_EQ(reader.read(buffer.data(), buffer.size()), -1);
    EXPECT_LT(reader.sourcePosition(), 3 * CBzip2BlockReader::BlockBound(9) + (8 << 20)) << threads;
  }
}

// A reader closed with blocks in flight joins its workers.
TEST(Bzip2BlockReader, ClosingMidwayJoinsEveryWorker) {
  const Bytes file = Written(RandomData(3 << 20, 41), 1, 4, 1 << 20);
  const int before = ThreadCount();
  for (int threads : {2, 8}) {
    auto reader = std::make_unique<CBzip2BlockReader>(FromMemory(file), threads);
    Bytes buffer(1000);
    EXPECT_EQ(reader->read(buffer.data(), buffer.size()), 1000);
    reader.reset();
    ExpectThreadsBackTo(before);
  }
}

}  // namespace
