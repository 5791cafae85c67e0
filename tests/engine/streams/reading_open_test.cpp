// The one open for reading: each kind detected on its raw head and stacked on the same source,
// through a pipe as through a file; the peek that leaves every byte for the reader; and the one
// rule of what seek answers, on every kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/streams/byte_source.h"
#include "engine/streams/read_ahead.h"
#include "engine/streams/stream.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

// The file of each kind that reading detects, made from its content.
struct Kind {
  const char* what;
  CompressionCode compression;
  std::function<Bytes(const CScratchDir&, const Bytes&)> make;
};

Bytes Written(const CScratchDir& dir, CompressionCode compression, const Bytes& content) {
  const std::string path = dir.path("written");
  auto w = Create(path, compression);
  EXPECT_TRUE(w);
  if (!w) return {};
  EXPECT_EQ(w->write(content.data(), static_cast<int>(content.size())), static_cast<int>(content.size()));
  EXPECT_TRUE(w->close());
  return ReadFile(path);
}

const Kind Kinds[] = {
    {"plain", CompressionCode::None, [](const CScratchDir&, const Bytes& c) { return c; }},
    {"gzip", CompressionCode::Gzip,
     [](const CScratchDir& d, const Bytes& c) { return Written(d, CompressionCode::Gzip, c); }},
    {"bzip2", CompressionCode::Bzip2,
     [](const CScratchDir& d, const Bytes& c) { return Written(d, CompressionCode::Bzip2, c); }},
    {"compress", CompressionCode::Lzw, [](const CScratchDir&, const Bytes& c) { return LiteralCompressFile(c); }},
    {"rpm", CompressionCode::Gzip,
     [](const CScratchDir& d, const Bytes& c) { return RpmPackage(Written(d, CompressionCode::Gzip, c)); }},
};

// Content that no signature claims: it begins as a tar block would, with a name.
Bytes Content(size_t size, uint32_t seed) {
  Bytes c = MixedData(size, seed);
  const char name[] = "entry.txt";
  for (size_t i = 0; i < sizeof name - 1 && i < c.size(); ++i) c[i] = static_cast<unsigned char>(name[i]);
  return c;
}

TEST(ReadingOpen, APipeGivesWhatTheFileGives) {
  const Bytes content = Content(300 * 1000, 21);
  for (const Kind& kind : Kinds) {
    CScratchDir dir;
    const std::string path = dir.path("archive");
    const Bytes file = kind.make(dir, content);
    WriteFile(path, file);

    auto fromFile = OpenStreamForReading(path);
    ASSERT_TRUE(fromFile) << kind.what;
    EXPECT_EQ(fromFile->compressionCode(), kind.compression) << kind.what;
    bool failed = false;
    EXPECT_TRUE(ReadAll(*fromFile, 4093, &failed) == content) << kind.what;
    EXPECT_FALSE(failed) << kind.what;
    EXPECT_TRUE(fromFile->close()) << kind.what;

    // Pieces of 1000 bytes: every read of the source meets a short one.
    CPipeFeeder pipe(file, 1000);
    auto fromPipe = OpenStreamForReading(pipe.source(path));
    ASSERT_TRUE(fromPipe) << kind.what;
    EXPECT_EQ(fromPipe->compressionCode(), kind.compression) << kind.what;
    EXPECT_EQ(fromPipe->extractedName(), fromFile->extractedName()) << kind.what;
    EXPECT_TRUE(ReadAll(*fromPipe, 4093, &failed) == content) << kind.what;
    EXPECT_FALSE(failed) << kind.what;
    // The whole of the source was taken, and nothing of it twice.
    EXPECT_EQ(fromPipe->sourcePosition(), int64_t(file.size())) << kind.what;
    EXPECT_TRUE(fromPipe->close()) << kind.what;
  }
}

// Only a file can be asked for its last bytes: a gzip stream on a pipe has no recorded size.
TEST(ReadingOpen, ASizeRecordedAtTheEndNeedsAFile) {
  CScratchDir dir;
  const Bytes content = Content(5000, 22);
  const Bytes file = Written(dir, CompressionCode::Gzip, content);
  WriteFile(dir.path("a.gz"), file);
  EXPECT_EQ(OpenStreamForReading(dir.path("a.gz"))->uncompressedSize(), int64_t(content.size()));
  CPipeFeeder pipe(file);
  auto s = OpenStreamForReading(pipe.source());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uncompressedSize(), -1);
  EXPECT_TRUE(ReadAll(*s) == content);
}

// Peeks of the sizes detection asks for (a few hundred bytes) and past them, on content of
// sizes around them: what was peeked is read again, and everything after it.
TEST(ReadingOpen, APeekLeavesEveryByteForTheReader) {
  const size_t sizes[] = {0, 1, 511, 512, 513, 10 * 1024, 12 * 1024 + 1};
  const int peeks[] = {1, 100, 512, 513, 12 * 1024 + 1};
  for (const Kind& kind : Kinds) {
    for (size_t size : sizes) {
      CScratchDir dir;
      const Bytes content = Content(size, 23);
      const Bytes file = kind.make(dir, content);
      for (int peek : peeks) {
        for (bool piped : {false, true}) {
          WriteFile(dir.path("f"), file);
          CPipeFeeder pipe(file, 300);
          auto s = piped ? OpenStreamForReading(pipe.source()) : OpenStreamForReading(dir.path("f"));
          ASSERT_TRUE(s) << kind.what << " " << size;
          const unsigned char* head = nullptr;
          const int n = s->peek(head, peek);
          const std::string where = std::string(kind.what) + " size " + std::to_string(size) +
                                    " peek " + std::to_string(peek) + (piped ? " piped" : "");
          ASSERT_EQ(n, static_cast<int>(std::min<size_t>(size, peek))) << where;
          EXPECT_TRUE(std::equal(head, head + n, content.begin())) << where;
          EXPECT_EQ(s->position(), 0) << where;
          // A second, shorter peek sees the same bytes.
          if (n > 1) {
            EXPECT_EQ(s->peek(head, n - 1), n - 1) << where;
            EXPECT_TRUE(std::equal(head, head + n - 1, content.begin())) << where;
          }
          bool failed = false;
          EXPECT_TRUE(ReadAll(*s, 509, &failed) == content) << where;
          EXPECT_FALSE(failed) << where;
        }
      }
    }
  }
}

// A read that takes part of the peeked bytes and goes on behind them, and a peek after reads.
TEST(ReadingOpen, ReadsAndPeeksInterleave) {
  const Bytes content = Content(20000, 24);
  CPipeFeeder pipe(content, 777);
  auto s = OpenStreamForReading(pipe.source());
  ASSERT_TRUE(s);
  const unsigned char* head = nullptr;
  ASSERT_EQ(s->peek(head, 512), 512);
  Bytes got(1000);
  ASSERT_EQ(s->read(got.data(), 100), 100);
  ASSERT_EQ(s->peek(head, 1000), 1000);
  EXPECT_TRUE(std::equal(head, head + 1000, content.begin() + 100));
  ASSERT_EQ(s->read(got.data(), 1000), 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + 100));
  EXPECT_EQ(s->position(), 1100);
  Bytes rest = ReadAll(*s);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), content.begin() + 1100));
  EXPECT_EQ(rest.size(), content.size() - 1100);
}

// Every kind answers a seek by the same rule: the new position, or -1; back only where it can
// start again from a source that goes back, and otherwise refused with nothing lost.
struct SeekCase {
  const char* what;
  std::function<std::unique_ptr<CStream>(const CScratchDir&, CPipeFeeder*&)> open;
  bool back;         // seeks back
  bool knowsEnd;     // SEEK_END works
};

const Bytes SeekContent = Content(600 * 1000, 25);

std::unique_ptr<CStream> OnFile(const CScratchDir& dir, CompressionCode compression, const Bytes& file) {
  WriteFile(dir.path("s"), file);
  return compression == CompressionCode::None ? OpenStreamForReading(dir.path("s"))
                                             : OpenAs(dir.path("s"), compression);
}

std::unique_ptr<CStream> OnPipe(CPipeFeeder*& pipe, const Bytes& file) {
  pipe = new CPipeFeeder(file, 4096);
  return OpenStreamForReading(pipe->source());
}

const SeekCase SeekCases[] = {
    {"plain file", [](const CScratchDir& d, CPipeFeeder*&) { return OnFile(d, CompressionCode::None, SeekContent); },
     true, true},
    {"plain pipe", [](const CScratchDir&, CPipeFeeder*& p) { return OnPipe(p, SeekContent); }, false, false},
    {"gzip file",
     [](const CScratchDir& d, CPipeFeeder*&) {
       return OnFile(d, CompressionCode::Gzip, Written(d, CompressionCode::Gzip, SeekContent));
     },
     true, false},
    {"gzip pipe",
     [](const CScratchDir& d, CPipeFeeder*& p) { return OnPipe(p, Written(d, CompressionCode::Gzip, SeekContent)); },
     false, false},
    {"bzip2 file",
     [](const CScratchDir& d, CPipeFeeder*&) {
       return OnFile(d, CompressionCode::Bzip2, Written(d, CompressionCode::Bzip2, SeekContent));
     },
     false, false},
    {"compress file",
     [](const CScratchDir& d, CPipeFeeder*&) {
       return OnFile(d, CompressionCode::Lzw, LiteralCompressFile(SeekContent));
     },
     false, false},
    {"rpm pipe",
     [](const CScratchDir& d, CPipeFeeder*& p) {
       return OnPipe(p, RpmPackage(Written(d, CompressionCode::Gzip, SeekContent)));
     },
     false, false},
    {"read-ahead, gzip file",
     [](const CScratchDir& d, CPipeFeeder*&) {
       return WithReadAhead(OnFile(d, CompressionCode::Gzip, Written(d, CompressionCode::Gzip, SeekContent)));
     },
     true, false},
    {"read-ahead, gzip pipe",
     [](const CScratchDir& d, CPipeFeeder*& p) {
       return WithReadAhead(OnPipe(p, Written(d, CompressionCode::Gzip, SeekContent)));
     },
     false, false},
};

class SeekRuleTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekRuleTest, AnswersTheNewPositionOrMinusOne) {
  const SeekCase& c = GetParam();
  CScratchDir dir;
  CPipeFeeder* pipe = nullptr;
  // The feeder goes after the stream, which closes the pipe's read end: its writer then stops.
  std::unique_ptr<CPipeFeeder> feeder;
  std::unique_ptr<CStream> s = c.open(dir, pipe);
  feeder.reset(pipe);
  ASSERT_TRUE(s);
  const int64_t size = static_cast<int64_t>(SeekContent.size());
  auto expectAt = [&](int64_t at) {
    unsigned char b[4];
    ASSERT_EQ(s->read(b, 4), 4) << at;
    EXPECT_TRUE(std::equal(b, b + 4, SeekContent.begin() + at)) << at;
  };

  EXPECT_EQ(s->seek(0, SEEK_CUR), 0);
  EXPECT_EQ(s->seek(-1, SEEK_CUR), -1);
  EXPECT_EQ(s->seek(0, 7), -1);   // no such origin
  // Within peeked bytes, then beyond them.
  const unsigned char* head = nullptr;
  ASSERT_EQ(s->peek(head, 512), 512);
  EXPECT_EQ(s->seek(50, SEEK_CUR), 50);
  expectAt(50);
  EXPECT_EQ(s->seek(300000, SEEK_SET), 300000);
  expectAt(300000);
  // Back: made, or refused without losing a byte.
  EXPECT_EQ(s->seek(200, SEEK_SET), c.back ? 200 : -1);
  EXPECT_EQ(s->position(), c.back ? 200 : 300004);
  expectAt(c.back ? 200 : 300004);
  EXPECT_EQ(s->seek(-4, SEEK_END), c.knowsEnd ? size - 4 : -1);
  if (c.knowsEnd) expectAt(size - 4);
  // Past the end: refused, at the end.
  EXPECT_EQ(s->seek(size + 10, SEEK_SET), -1);
  EXPECT_EQ(s->position(), size);
  unsigned char b[4];
  EXPECT_EQ(s->read(b, 4), 0);
  EXPECT_TRUE(s->close());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SeekRuleTest, ::testing::ValuesIn(SeekCases), CaseName());

// A source given by descriptor reads from where the descriptor stands, and counts from there.
TEST(ByteSource, StartsWhereAGivenDescriptorStands) {
  CScratchDir dir;
  const Bytes content = Content(70000, 26);
  WriteFile(dir.path("f"), content);
  std::FILE* f = std::fopen(dir.path("f").c_str(), "rb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fseek(f, 1000, SEEK_SET), 0);
#ifdef _WIN32
  const int fd = _fileno(f);
#else
  const int fd = fileno(f);
#endif
  {
    auto source = CByteSource::FromDescriptor(fd, "given", false);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->length(), int64_t(content.size()) - 1000);
    EXPECT_EQ(source->position(), 0);
    EXPECT_EQ(source->skip(100), 100);
    unsigned char b[4];
    ASSERT_EQ(source->read(b, 4), 4);
    EXPECT_TRUE(std::equal(b, b + 4, content.begin() + 1100));
    ASSERT_TRUE(source->seekTo(0));
    ASSERT_EQ(source->read(b, 4), 4);
    EXPECT_TRUE(std::equal(b, b + 4, content.begin() + 1000));
    ASSERT_TRUE(source->readAt(source->length() - 4, b, 4));
    EXPECT_TRUE(std::equal(b, b + 4, content.end() - 4));
    ASSERT_EQ(source->read(b, 4), 4) << "readAt leaves the source where it stood";
    EXPECT_TRUE(std::equal(b, b + 4, content.begin() + 1004));
    // Past the end a skip stops there.
    EXPECT_EQ(source->skip(1 << 20), int64_t(content.size()) - 1008);
    EXPECT_EQ(source->read(b, 4), 0);
  }
  // Not the source's to close.
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), content[0]);
  std::fclose(f);
}

TEST(ByteSource, APipeGoesBackOnlyWithinWhatItHolds) {
  const Bytes content = Content(200000, 27);
  CPipeFeeder pipe(content, 5000);
  auto source = pipe.source();
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->seekable());
  EXPECT_EQ(source->length(), -1);
  const unsigned char* head = nullptr;
  ASSERT_EQ(source->peek(head, 100), 100);
  unsigned char b[4];
  ASSERT_EQ(source->read(b, 4), 4);
  ASSERT_TRUE(source->seekTo(0)) << "the peeked bytes are still held";
  EXPECT_EQ(source->position(), 0);
  EXPECT_EQ(source->skip(150000), 150000);
  EXPECT_FALSE(source->seekTo(0));
  EXPECT_FALSE(source->readAt(0, b, 4));
  EXPECT_EQ(source->position(), 150000);
  ASSERT_EQ(source->read(b, 4), 4);
  EXPECT_TRUE(std::equal(b, b + 4, content.begin() + 150000));
}

TEST(ByteSource, AFileThatCannotBeOpenedGivesNoSource) {
  CScratchDir dir;
  EXPECT_FALSE(CByteSource::Open(dir.path("missing")));
  EXPECT_FALSE(CByteSource::FromDescriptor(-1, "none", true));
  EXPECT_FALSE(OpenStreamForReading(dir.path("missing")));
  EXPECT_FALSE(OpenStreamForReading(std::unique_ptr<CByteSource>()));
}

}  // namespace
