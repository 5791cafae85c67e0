// The xz, lzma, lzip, zstd and lz4 streams: what each library writes in every form a file may
// take (each xz check, frames and streams back to back, skippable frames, padding and trailing
// bytes) reads back whole; damage and cuts fail the read or the close; data past the memory
// limit and frames that need a dictionary are refused, and say so; xz and zstd write the same
// bytes on 1 and 4 threads, which their libraries read back. The inputs are made here with the
// libraries themselves, so the same cases run on the Windows build; the peer programs' own
// files are tests/interop/codecs_test.sh's.
#include <gtest/gtest.h>

#include <lz4frame.h>
#include <lzma.h>
#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/streams/byte_source.h"
#include "engine/streams/stream.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

Bytes LzmaEncode(lzma_stream& z, const Bytes& data) {
  Bytes out(data.size() + data.size() / 2 + 4096);
  z.next_in = data.data();
  z.avail_in = data.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  EXPECT_EQ(lzma_code(&z, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(out.size() - z.avail_out);
  lzma_end(&z);
  return out;
}

Bytes XzFile(const Bytes& data, lzma_check check = LZMA_CHECK_CRC64) {
  lzma_stream z = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_easy_encoder(&z, 1, check), LZMA_OK);
  return LzmaEncode(z, data);
}

Bytes LzmaAloneFile(const Bytes& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  lzma_stream z = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&z, &options), LZMA_OK);
  return LzmaEncode(z, data);
}

Bytes ZstdFrame(const Bytes& data, bool checksum = true) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  Bytes out(ZSTD_compressBound(data.size()));
  const size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

Bytes Lz4Frame(const Bytes& data, bool blockChecksum = false) {
  LZ4F_preferences_t prefs = {};
  prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
  prefs.frameInfo.blockChecksumFlag = blockChecksum ? LZ4F_blockChecksumEnabled : LZ4F_noBlockChecksum;
  prefs.frameInfo.blockSizeID = LZ4F_max64KB;
  Bytes out(LZ4F_compressFrameBound(data.size(), &prefs));
  const size_t n = LZ4F_compressFrame(out.data(), out.size(), data.data(), data.size(), &prefs);
  EXPECT_FALSE(LZ4F_isError(n));
  out.resize(n);
  return out;
}

// A skippable frame (zstd's and lz4's), magic 0x184D2A5N, with size bytes of content.
Bytes SkippableFrame(unsigned nibble, size_t size) {
  Bytes out = {static_cast<unsigned char>(0x50 | nibble), 0x2A, 0x4D, 0x18};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(size >> (8 * i)));
  out.insert(out.end(), size, 0xA5);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

Bytes Concat(const Bytes& a, const Bytes& b) { return Join({a, b}); }

struct ReadResult {
  Bytes content;
  bool failed = false;  // a read answered -1
  bool closed = true;   // what close() answered
  StreamRefusal refusal;
};

ReadResult ReadDetected(const std::string& path, CompressionCode expected) {
  ReadResult r;
  auto stream = OpenStreamForReading(path);
  EXPECT_TRUE(stream) << path;
  if (!stream) return r;
  EXPECT_EQ(stream->compressionCode(), expected) << path;
  r.content = ReadAll(*stream, 7919, &r.failed);
  r.refusal = stream->refusal();
  r.closed = stream->close();
  return r;
}

struct FileCase {
  const char* what;
  CompressionCode kind;
  Bytes file;
  Bytes content;
  bool whole;   // read without failure
};

class CodecFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(CodecFiles, ReadAsTheirLibrariesWroteThem) {
  const FileCase& c = GetParam();
  CScratchDir dir;
  const std::string path = dir.path(c.what);
  WriteFile(path, c.file);
  ReadResult r = ReadDetected(path, c.kind);
  EXPECT_EQ(r.failed, !c.whole);
  EXPECT_EQ(r.closed, c.whole);
  EXPECT_EQ(r.refusal.kind, StreamRefusal::None);
  ASSERT_EQ(r.content.size(), c.content.size());
  EXPECT_TRUE(r.content == c.content);
}

const Bytes A = MixedData(300000, 1);
const Bytes B = MixedData(70000, 2);
const Bytes Zeros4 = Bytes(4, 0);
const Bytes Garbage = ToBytes("not a frame, not a stream");

INSTANTIATE_TEST_SUITE_P(
    Kinds, CodecFiles,
    ::testing::Values(
        FileCase{"xz_none", CompressionCode::Xz, XzFile(A, LZMA_CHECK_NONE), A, true},
        FileCase{"xz_crc32", CompressionCode::Xz, XzFile(A, LZMA_CHECK_CRC32), A, true},
        FileCase{"xz_crc64", CompressionCode::Xz, XzFile(A, LZMA_CHECK_CRC64), A, true},
        FileCase{"xz_sha256", CompressionCode::Xz, XzFile(A, LZMA_CHECK_SHA256), A, true},
        // Streams back to back, with stream padding between and after them.
        FileCase{"xz_two_streams", CompressionCode::Xz, Join({XzFile(A), Zeros4, XzFile(B), Zeros4}), Concat(A, B), true},
        FileCase{"xz_then_garbage", CompressionCode::Xz, Concat(XzFile(A), Garbage), A, false},
        // Padding must come in fours.
        FileCase{"xz_odd_padding", CompressionCode::Xz, Concat(XzFile(A), Bytes(3, 0)), A, false},
        FileCase{"lzma", CompressionCode::Lzma, LzmaAloneFile(A), A, true},
        FileCase{"lzma_empty", CompressionCode::Lzma, LzmaAloneFile({}), {}, true},
        // A .lzma file is one stream.
        FileCase{"lzma_then_more", CompressionCode::Lzma, Concat(LzmaAloneFile(A), LzmaAloneFile(B)), A, false},
        FileCase{"zstd", CompressionCode::Zstd, ZstdFrame(A), A, true},
        FileCase{"zstd_no_checksum", CompressionCode::Zstd, ZstdFrame(A, false), A, true},
        FileCase{"zstd_frames", CompressionCode::Zstd, Join({ZstdFrame(A), SkippableFrame(0, 100), ZstdFrame(B)}),
                 Concat(A, B), true},
        // Skippable frames first, as some writers put their metadata: still zstd.
        FileCase{"zstd_skippable_first", CompressionCode::Zstd, Join({SkippableFrame(7, 5000), ZstdFrame(B)}), B, true},
        FileCase{"zstd_then_garbage", CompressionCode::Zstd, Concat(ZstdFrame(B), Garbage), B, false},
        FileCase{"lz4", CompressionCode::Lz4, Lz4Frame(A), A, true},
        FileCase{"lz4_block_checksums", CompressionCode::Lz4, Lz4Frame(A, true), A, true},
        FileCase{"lz4_frames", CompressionCode::Lz4, Join({Lz4Frame(A), SkippableFrame(3, 10), Lz4Frame(B)}),
                 Concat(A, B), true},
        FileCase{"lz4_skippable_first", CompressionCode::Lz4, Join({SkippableFrame(15, 3000), Lz4Frame(B)}), B, true},
        // Behind its last frame the lz4 tool leaves what begins no frame, and so does the stream.
        FileCase{"lz4_then_garbage", CompressionCode::Lz4, Concat(Lz4Frame(B), Garbage), B, true}),
    CaseName());

// A damaged byte anywhere in a file that carries checks, and a cut at every kilobyte, fail the
// read or the close (or make it no file of the kind): never a clean end with other bytes. (A
// flip may also leave the content as it was, a match offset that points at the same bytes.)
struct DamageCase {
  const char* what;
  CompressionCode kind;
  Bytes file;
};

class CodecDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CodecDamage, FlipsAndCutsAreFound) {
  const DamageCase& c = GetParam();
  CScratchDir dir;
  const std::string path = dir.path(c.what);
  const Bytes content = MixedData(200000, 3);
  // True when the file reads to a clean end as the kind, with other bytes than its content.
  auto wronglyAccepted = [&](const Bytes& file) {
    WriteFile(path, file);
    auto stream = OpenStreamForReading(path);
    if (!stream || stream->compressionCode() != c.kind) return false;
    bool failed = false;
    Bytes got = ReadAll(*stream, 65536, &failed);
    const bool closed = stream->close();
    return !failed && closed && got != content;
  };
  for (size_t at = 0; at < c.file.size(); at += 97) {
    Bytes damaged = c.file;
    damaged[at] ^= 0x10;
    EXPECT_FALSE(wronglyAccepted(damaged)) << "byte " << at << " of " << c.file.size();
  }
  for (size_t cut = 0; cut < c.file.size(); cut += 1024) {
    EXPECT_FALSE(wronglyAccepted(Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(cut))))
        << "cut at " << cut;
  }
  EXPECT_FALSE(wronglyAccepted(Bytes(c.file.begin(), c.file.end() - 1))) << "the last byte cut";
}

const Bytes D = MixedData(200000, 3);

INSTANTIATE_TEST_SUITE_P(Kinds, CodecDamage,
                         ::testing::Values(DamageCase{"xz", CompressionCode::Xz, XzFile(D)},
                                           DamageCase{"xz_sha256", CompressionCode::Xz, XzFile(D, LZMA_CHECK_SHA256)},
                                           DamageCase{"zstd", CompressionCode::Zstd, ZstdFrame(D)},
                                           DamageCase{"lz4", CompressionCode::Lz4, Lz4Frame(D)}),
                         CaseName());

// The frame header of a zstd frame that is no single segment, with a window descriptor and
// (dictionaryBytes 1) a dictionary id, then one empty raw block that ends the frame.
Bytes ZstdHeaderOnly(unsigned char windowDescriptor, bool dictionary) {
  Bytes out = {0x28, 0xB5, 0x2F, 0xFD, static_cast<unsigned char>(dictionary ? 0x01 : 0x00), windowDescriptor};
  if (dictionary) out.push_back(0x2A);
  Append(out, Bytes{0x01, 0x00, 0x00});
  return out;
}

// An xz file whose block asks for a dictionary of 4 GiB - 1: its filter properties byte made 40
// and the block header's CRC-32 made anew.
Bytes XzWithHugeDictionary() {
  Bytes file = XzFile(MixedData(1000, 5));
  constexpr size_t BlockAt = 12;
  const size_t headerSize = (size_t{file[BlockAt]} + 1) * 4;
  // Size byte, flags (one filter, no sizes), the LZMA2 id and its one properties byte.
  EXPECT_EQ(file[BlockAt + 1], 0x00);
  EXPECT_EQ(file[BlockAt + 2], 0x21);
  EXPECT_EQ(file[BlockAt + 3], 0x01);
  file[BlockAt + 4] = 40;
  const uint32_t crc = lzma_crc32(file.data() + BlockAt, headerSize - 4, 0);
  for (int i = 0; i < 4; ++i) file[BlockAt + headerSize - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
  return file;
}

TEST(CodecRefusals, AWindowOrDictionaryPastTheLimitAndAMissingDictionaryAreRefused) {
  CScratchDir dir;
  struct Case {
    const char* name;
    CompressionCode kind;
    Bytes file;
    StreamRefusal::Kind refusal;
    uint64_t needed;
  } cases[] = {
      // A window of 4 GiB: exponent 22 over 2^10.
      {"window.zst", CompressionCode::Zstd, ZstdHeaderOnly(22 << 3, false), StreamRefusal::MemoryLimit, uint64_t{1} << 32},
      {"dictionary.zst", CompressionCode::Zstd, ZstdHeaderOnly(0, true), StreamRefusal::Dictionary, 0},
      {"dictionary.xz", CompressionCode::Xz, XzWithHugeDictionary(), StreamRefusal::MemoryLimit, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path(c.name);
    WriteFile(path, c.file);
    ReadResult r = ReadDetected(path, c.kind);
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_FALSE(r.closed) << c.name;
    EXPECT_EQ(r.refusal.kind, c.refusal) << c.name;
    if (c.refusal == StreamRefusal::MemoryLimit) {
      EXPECT_GT(r.refusal.needed, r.refusal.limit) << c.name;
      EXPECT_GE(r.refusal.limit, DecoderWindowLimit) << c.name;
      if (c.needed) EXPECT_EQ(r.refusal.needed, c.needed) << c.name;
    }
  }
  // The largest window a reader takes is read: a frame that asks for exactly the limit.
  int limitExponent = 0;
  while ((uint64_t{1} << (limitExponent + 11)) <= DecoderWindowLimit) ++limitExponent;
  const std::string path = dir.path("limit.zst");
  WriteFile(path, ZstdHeaderOnly(static_cast<unsigned char>(limitExponent << 3), false));
  ReadResult r = ReadDetected(path, CompressionCode::Zstd);
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.closed);
  EXPECT_TRUE(r.content.empty());
}

// What create writes in xz and zstd: the same bytes on one thread and on four, at every level
// asked, each read back by the library alone and by the stream.
struct WriteCase {
  CompressionCode kind;
  int level;
};

class CodecWriting : public ::testing::TestWithParam<WriteCase> {};

Bytes LibraryDecoded(CompressionCode kind, const Bytes& file) {
  if (kind == CompressionCode::Zstd) {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    Bytes out;
    std::vector<unsigned char> buffer(1 << 16);
    ZSTD_inBuffer in = {file.data(), file.size(), 0};
    size_t left = 1;
    while (in.pos < in.size || left != 0) {
      ZSTD_outBuffer o = {buffer.data(), buffer.size(), 0};
      left = ZSTD_decompressStream(d, &o, &in);
      if (ZSTD_isError(left)) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(o.pos));
      if (o.pos == 0 && in.pos == in.size) break;
    }
    ZSTD_freeDCtx(d);
    return out;
  }
  Bytes out(8 << 20);
  size_t inPos = 0, outPos = 0;
  uint64_t memlimit = UINT64_MAX;
  EXPECT_EQ(lzma_stream_buffer_decode(&memlimit, 0, nullptr, file.data(), &inPos, file.size(), out.data(), &outPos,
                                      out.size()),
            LZMA_OK);
  out.resize(outPos);
  return out;
}

TEST_P(CodecWriting, SameBytesOnEveryThreadCountReadBack) {
  const WriteCase& c = GetParam();
  CScratchDir dir;
  // Past one xz block of the fastest presets (3 MiB) and several zstd jobs, so that the
  // threads have work to share.
  const Bytes content = MixedData(5 << 20, 7);
  Bytes written[2];
  int slot = 0;
  for (int threads : {1, 4}) {
    const std::string path = dir.path("t" + std::to_string(threads));
    auto stream = Create(path, c.kind, c.level, threads);
    ASSERT_TRUE(stream);
    // Pieces of odd sizes, as the tar writer's are not.
    for (size_t at = 0; at < content.size();) {
      const int n = static_cast<int>(std::min<size_t>(content.size() - at, 100003));
      ASSERT_EQ(stream->write(content.data() + at, n), n);
      at += static_cast<size_t>(n);
    }
    ASSERT_TRUE(stream->close());
    written[slot++] = ReadFile(path);
  }
  EXPECT_TRUE(written[0] == written[1]) << "the bytes differ between 1 and 4 threads";
  EXPECT_LT(written[0].size(), content.size());
  EXPECT_TRUE(LibraryDecoded(c.kind, written[0]) == content);
  const std::string path = dir.path("t1");
  ReadResult r = ReadDetected(path, c.kind);
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.content == content);
}

INSTANTIATE_TEST_SUITE_P(Levels, CodecWriting,
                         ::testing::Values(WriteCase{CompressionCode::Xz, 0}, WriteCase{CompressionCode::Xz, 1},
                                           WriteCase{CompressionCode::Zstd, StreamOptions::DefaultLevel},
                                           WriteCase{CompressionCode::Zstd, 1}, WriteCase{CompressionCode::Zstd, 19}));

// The level reaches the library: a higher one makes a smaller file of the same content.
TEST(CodecWriting, TheLevelReachesTheLibrary) {
  CScratchDir dir;
  const Bytes content = MixedData(1 << 20, 9);
  for (CompressionCode kind : {CompressionCode::Xz, CompressionCode::Zstd}) {
    size_t sizes[2];
    int slot = 0;
    for (int level : {1, kind == CompressionCode::Xz ? 9 : 19}) {
      const std::string path = dir.path("l" + std::to_string(level));
      auto stream = Create(path, kind, level, 1);
      ASSERT_TRUE(stream);
      ASSERT_EQ(stream->write(content.data(), static_cast<int>(content.size())), static_cast<int>(content.size()));
      ASSERT_TRUE(stream->close());
      sizes[slot++] = ReadFile(path).size();
    }
    EXPECT_LT(sizes[1], sizes[0]) << static_cast<int>(kind);
  }
}

// What no magic marks: the .lzma header is told by its properties, dictionary and size, and
// what a tar, cpio or ar file begins with is never taken for one.
TEST(LzmaDetection, OnlyHeadersThatLookLikeOne) {
  CScratchDir dir;
  const Bytes lzma = LzmaAloneFile(MixedData(1000, 4));
  struct Case {
    const char* name;
    Bytes head;
    CompressionCode kind;
  } cases[] = {
      {"lzma", lzma, CompressionCode::Lzma},
      // A dictionary of 3 * 2^20 bytes, size unknown: as the LZMA SDK writes.
      {"sdk", Join({Bytes{0x5D, 0x00, 0x00, 0x30, 0x00}, Bytes(8, 0xFF), Bytes(20, 0)}), CompressionCode::Lzma},
      // Properties past pb 4, lp 4, lc 8.
      {"props", Join({Bytes{0xE1, 0x00, 0x00, 0x80, 0x00}, Bytes(8, 0xFF), Bytes(20, 0)}), CompressionCode::None},
      // A dictionary of no power of two.
      {"dict", Join({Bytes{0x5D, 0x01, 0x00, 0x80, 0x00}, Bytes(8, 0xFF), Bytes(20, 0)}), CompressionCode::None},
      // A size past 256 GiB that is not the unknown size.
      {"size", Join({Bytes{0x5D, 0x00, 0x00, 0x80, 0x00}, Bytes(7, 0xFF), Bytes{0x7F}, Bytes(20, 0)}),
       CompressionCode::None},
      {"tar", Join({ToBytes("a"), Bytes(600, 0)}), CompressionCode::None},
      {"cpio", ToBytes("07070100000000000081a4000000000000000000000001"), CompressionCode::None},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path(c.name);
    WriteFile(path, c.head);
    EXPECT_EQ(DetectCompression(path), c.kind) << c.name;
  }
}

// A skippable frame whose size wraps a 32-bit sum to nothing (8 + 0xFFFFFFF8): detection steps
// over it once and ends, and the stream reads it as a frame cut short.
TEST(CodecDetection, ASkippableFrameOfNearly4GiBEndsTheWalk) {
  CScratchDir dir;
  const std::string path = dir.path("wrap");
  Bytes file = {0x50, 0x2A, 0x4D, 0x18, 0xF8, 0xFF, 0xFF, 0xFF};
  Append(file, Bytes{0x50, 0x2A, 0x4D, 0x18, 0xF8, 0xFF, 0xFF, 0xFF});
  WriteFile(path, file);
  ReadResult r = ReadDetected(path, CompressionCode::Zstd);
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.closed);
}

// Reading from a pipe, as from standard input: the detection's peek stays for the stream.
TEST(CodecPipes, EachKindReadsFromAPipe) {
  const Bytes content = MixedData(100000, 11);
  struct Case {
    CompressionCode kind;
    Bytes file;
  } cases[] = {{CompressionCode::Xz, XzFile(content)},
               {CompressionCode::Lzma, LzmaAloneFile(content)},
               {CompressionCode::Zstd, Join({SkippableFrame(1, 300), ZstdFrame(content)})},
               {CompressionCode::Lz4, Lz4Frame(content)}};
  for (const Case& c : cases) {
    CPipeFeeder pipe(c.file, 333);
    auto stream = OpenStreamForReading(pipe.source("pipe"));
    ASSERT_TRUE(stream) << static_cast<int>(c.kind);
    EXPECT_EQ(stream->compressionCode(), c.kind);
    bool failed = false;
    EXPECT_TRUE(ReadAll(*stream, 4096, &failed) == content) << static_cast<int>(c.kind);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(stream->close());
  }
}

TEST(CodecNames, TheSuffixOfEachKindComesOff) {
  CScratchDir dir;
  const Bytes content = ToBytes("x");
  struct Case {
    const char* file;
    Bytes bytes;
    const char* name;
  } cases[] = {{"notes.txt.xz", XzFile(content), "notes.txt"},       {"notes.XZ", XzFile(content), "notes"},
               {"data.lzma", LzmaAloneFile(content), "data"},        {"data.zst", ZstdFrame(content), "data"},
               {"data.lz4", Lz4Frame(content), "data"},              {"data", ZstdFrame(content), "data_extracted"},
               {".xz", XzFile(content), ".xz_extracted"}};
  for (const Case& c : cases) {
    const std::string path = dir.path(c.file);
    WriteFile(path, c.bytes);
    auto stream = OpenStreamForReading(path);
    ASSERT_TRUE(stream) << c.file;
    EXPECT_EQ(stream->extractedName(), c.name) << c.file;
  }
}

}  // namespace
