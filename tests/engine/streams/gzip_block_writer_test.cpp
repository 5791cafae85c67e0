// The gzip stream's writing in blocks: the same bytes whatever the threads and the way the input
// arrives, the header zlib's own writer makes, a size close to one zlib stream, and failures that
// end the member with every worker gone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/streams/gzip_stream.h"
#include "engine/streams/gzip_block_writer.h"
#include "tests/engine/streams/gzip_layout.h"
#include "tests/engine/streams/thread_count.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

constexpr size_t Block = CGzipBlockWriter::BlockSize;

// The content written through the stream at level with threads, handed over in pieces of chunk.
Bytes Written(const std::string& path, const Bytes& content, int level, int threads, size_t chunk) {
  auto w = Create(path, CompressionCode::Gzip, level, threads);
  EXPECT_TRUE(w);
  if (!w) return {};
  for (size_t at = 0; at < content.size(); at += chunk) {
    int n = static_cast<int>(std::min(chunk, content.size() - at));
    EXPECT_EQ(w->write(content.data() + at, n), n);
  }
  EXPECT_TRUE(w->close());
  return ReadFile(path);
}

// What zlib's own gzip writer makes of content at mode.
Bytes LibraryWritten(const std::string& path, const Bytes& content, const char* mode) {
  gzFile gz = gzopen(path.c_str(), mode);
  EXPECT_TRUE(gz);
  if (!content.empty()) gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  EXPECT_EQ(gzclose(gz), Z_OK);
  return ReadFile(path);
}

// zlib's own gzip inflate of the file's members, one after another as gzip reads them; every
// byte must belong to one.
Bytes Inflated(const Bytes& file) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
  Bytes out(1 << 16);
  Bytes all;
  z.next_in = const_cast<Bytef*>(file.data());
  z.avail_in = static_cast<uInt>(file.size());
  int result;
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    all.insert(all.end(), out.begin(), out.end() - z.avail_out);
    if (result == Z_STREAM_END && z.avail_in > 0) {
      EXPECT_EQ(inflateReset(&z), Z_OK);
      continue;
    }
    if (result != Z_OK) break;
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the members";
  inflateEnd(&z);
  return all;
}

struct SizeCase {
  const char* what;
  size_t size;
};

class BlockWriterSizes : public ::testing::TestWithParam<SizeCase> {};

// Threads 1, 2, 3, 8 and the default, fed in pieces of different sizes, give one set of bytes:
// one gzip member zlib inflates back to the content, with zlib's header and the trailer.
TEST_P(BlockWriterSizes, SameBytesWhateverTheThreadsAndPieces) {
  CScratchDir dir;
  const Bytes content = MixedData(GetParam().size, 3);
  // Each level with the mode zlib's own writer takes for it.
  const std::pair<int, const char*> levels[] = {{StreamOptions::DefaultLevel, "wb"}, {1, "wb1"}, {9, "wb9"}};
  for (const auto& [level, mode] : levels) {
    const Bytes one = Written(dir.path("one.tgz"), content, level, 1, 65536);
    const struct {
      int threads;
      size_t chunk;
    } runs[] = {{2, 512}, {3, 100000}, {8, Block}, {0, 1 << 20}, {1, 7}};
    for (const auto& run : runs) {
      if (run.chunk < 512 && content.size() > 4 * Block) continue;   // slow, and says nothing new
      EXPECT_TRUE(Written(dir.path("n.tgz"), content, level, run.threads, run.chunk) == one)
          << mode << " threads " << run.threads << " pieces of " << run.chunk;
    }
    EXPECT_TRUE(Inflated(one) == content) << mode;

    const Bytes library = LibraryWritten(dir.path("lib.gz"), content, mode);
    const Bytes data = gzip_layout::DataMember(one);
    ASSERT_GE(data.size(), 18u);
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + 10, library.begin())) << mode << ": header";
    EXPECT_TRUE(std::equal(data.end() - 8, data.end(), library.end() - 8)) << mode << ": trailer";
    // An index only where the content fills two chunks.
    EXPECT_EQ(gzip_layout::IndexMemberLength(one) > 0, content.size() > 8 * Block) << mode;
    if (content.empty()) {
      EXPECT_TRUE(one == library) << mode;
    }
    // Blocks cost a few bytes each; the dictionary keeps the rest of the loss small.
    EXPECT_LE(double(one.size()), double(library.size()) * 1.005 + 16) << mode;

    // The stream reads it back too.
    auto r = OpenStreamForReading(dir.path("one.tgz"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->uncompressedSize(), int64_t(content.size()));
    EXPECT_TRUE(ReadAll(*r, 65536) == content) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockWriterSizes,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"one byte", 1},
                                           SizeCase{"block less one", Block - 1},
                                           SizeCase{"one block", Block},
                                           SizeCase{"block and one", Block + 1},
                                           SizeCase{"many blocks", 21 * Block + 4321}),
                         CaseName());

// An output that takes the first limit bytes and then fails, as a disk that fills up does.
struct CFailingOutput {
  explicit CFailingOutput(size_t limit) : limit(limit) {}
  bool operator()(const unsigned char*, size_t length) {
    if (taken + length > limit) return false;
    taken += length;
    return true;
  }
  size_t limit;
  size_t taken = 0;
};

// The input is more than the blocks in flight for 8 threads, so some must be written out (and
// fail) before the input ends.
TEST(BlockWriterFailures, AnOutputFailingMidwayFailsTheMemberAndJoinsEveryWorker) {
  const Bytes content = MixedData(48 * Block, 5);
  for (int threads : {1, 2, 4, 8}) {
    for (size_t limit : {size_t(0), size_t(5), size_t(300000)}) {
      const int before = ThreadCount();
      CFailingOutput sink(limit);
      CGzipBlockWriter writer([&sink](const unsigned char* d, size_t n) { return sink(d, n); }, 6);
      writer.setThreads(threads);
      bool accepted = true;
      for (size_t at = 0; accepted && at < content.size(); at += 65536) {
        accepted = writer.write(content.data() + at, 65536);
      }
      EXPECT_FALSE(accepted) << threads << " threads, limit " << limit;
      EXPECT_FALSE(writer.write(content.data(), 1));
      EXPECT_FALSE(writer.finish());
      EXPECT_FALSE(writer.finish());
      ExpectThreadsBackTo(before);
    }
  }
}

// The last write fails only in the trailer: finish says so.
TEST(BlockWriterFailures, AFailedTrailerFailsTheFinish) {
  const Bytes content = MixedData(3 * Block, 6);
  size_t whole = 0;
  {
    CGzipBlockWriter writer([&whole](const unsigned char*, size_t n) { whole += n; return true; }, 6);
    writer.setThreads(4);
    ASSERT_TRUE(writer.write(content.data(), content.size()));
    ASSERT_TRUE(writer.finish());
  }
  CFailingOutput sink(whole - 1);
  CGzipBlockWriter writer([&sink](const unsigned char* d, size_t n) { return sink(d, n); }, 6);
  writer.setThreads(4);
  EXPECT_TRUE(writer.write(content.data(), content.size()));
  EXPECT_FALSE(writer.finish());
}

// A command that ends early destroys its stream midway: the workers are joined and the file
// holds a whole member of what was written, as zlib's writer leaves it.
TEST(BlockWriterFailures, DroppingTheStreamMidwayEndsItsWorkersAndTheMember) {
  CScratchDir dir;
  const std::string path = dir.path("dropped.tgz");
  const Bytes content = MixedData(3 << 20, 8);
  const int before = ThreadCount();
  {
    auto w = Create(path, CompressionCode::Gzip, StreamOptions::DefaultLevel, 4);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->write(content.data(), int(content.size())), int(content.size()));
  }
  ExpectThreadsBackTo(before);
  EXPECT_TRUE(Inflated(ReadFile(path)) == content);
}

// A small input is compressed on the calling thread: no worker starts for it.
TEST(BlockWriterThreads, LessThanOneBlockStartsNoThread) {
  const Bytes content = MixedData(Block - 1, 10);
  const int before = ThreadCount();
  size_t made = 0;
  CGzipBlockWriter writer([&made](const unsigned char*, size_t n) { made += n; return true; }, 6);
  writer.setThreads(8);
  ASSERT_TRUE(writer.write(content.data(), content.size()));
  if (before >= 0) {
    EXPECT_EQ(ThreadCount(), before);
  }
  ASSERT_TRUE(writer.finish());
  EXPECT_GT(made, 18u);
}

// Writing seeks move forward over zeros only.
TEST(BlockWriterThreads, SeekingAWrittenStreamPadsWithZeros) {
  CScratchDir dir;
  const std::string path = dir.path("s.gz");
  auto w = Create(path, CompressionCode::Gzip);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->write("ab", 2), 2);
  EXPECT_EQ(w->seek(3, SEEK_CUR), 5);
  EXPECT_EQ(w->seek(2, SEEK_SET), -1);
  EXPECT_EQ(w->seek(0, SEEK_END), -1);
  ASSERT_EQ(w->write("c", 1), 1);
  ASSERT_TRUE(w->close());
  EXPECT_TRUE(Inflated(ReadFile(path)) == Bytes({'a', 'b', 0, 0, 0, 'c'}));
}

}  // namespace
