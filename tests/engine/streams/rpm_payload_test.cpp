// The RPM layer on small packages made here: where it finds the payload, and the payload's own
// stream opened behind it on the same source.
#include <gtest/gtest.h>

#include "engine/streams/byte_source.h"
#include "engine/streams/stream.h"
#include "engine/streams/rpm_layer.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

const Bytes Payload = MixedData(3000, 3);

struct RpmCase {
  const char* what;
  int signatureType;
  int64_t payloadOffset;
};

class RpmPayloadTest : public ::testing::TestWithParam<RpmCase> {};

Bytes Package(int signatureType, size_t mainHeaderAt) {
  Bytes p = Lead(signatureType);
  if (signatureType == 1) p.resize(p.size() + 256, 0x77);
  // A signature header that ends at offset 1234: 16 + 2 * 16 + 1090 bytes after the lead.
  if (signatureType == 5) Append(p, HeaderStructure(2, 1090));
  p.resize(mainHeaderAt, 0);
  Append(p, HeaderStructure(3, 41));
  Append(p, GzipMember(Payload, GzipHeader{}));
  return p;
}

// Where the layer leaves a source on the package at path: the payload's offset, or -1.
int64_t PayloadOffset(const std::string& path) {
  auto source = CByteSource::Open(path);
  if (!source) return -2;
  const int64_t offset = LocateRpmPayload(*source);
  EXPECT_TRUE(offset < 0 || source->position() == offset);
  return offset;
}

TEST_P(RpmPayloadTest, FindsThePayloadAndTheGzipStreamReadsIt) {
  const RpmCase& c = GetParam();
  CScratchDir dir;
  const std::string path = dir.path("p.rpm");
  size_t mainAt = c.signatureType == 0 ? 96 : c.signatureType == 1 ? 352 : 1240;
  const Bytes package = Package(c.signatureType, mainAt);
  WriteFile(path, package);
  EXPECT_EQ(PayloadOffset(path), c.payloadOffset);
  EXPECT_EQ(DetectCompression(path), CompressionCode::Gzip);
  auto s = OpenStreamForReading(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->compressionCode(), CompressionCode::Gzip);
  EXPECT_EQ(s->uncompressedSize(), int64_t(Payload.size()));
  EXPECT_EQ(ReadAll(*s), Payload);
  // Progress is shown against the package's size: the payload's reading reaches its end.
  EXPECT_EQ(s->sourcePosition(), int64_t(package.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, RpmPayloadTest,
                         ::testing::Values(RpmCase{"none", 0, 96 + 16 + 48 + 41},
                                           RpmCase{"block", 1, 352 + 16 + 48 + 41},
                                           RpmCase{"header", 5, 1240 + 16 + 48 + 41}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RpmPayload, NotAPackage) {
  CScratchDir dir;
  const std::string path = dir.path("x");
  const std::pair<const char*, Bytes> table[] = {
      {"plain gzip", GzipMember(Payload, GzipHeader{})},
      {"shorter than a lead", [] { Bytes b = Lead(0); b.resize(95); return b; }()},
      {"wrong lead magic", [] { Bytes b = Lead(0); b[3] = 0; return b; }()},
      {"signature type 3", [] { Bytes b = Lead(3); Append(b, HeaderStructure(0, 0)); return b; }()},
      {"no main header", Lead(0)},
      {"main header version 2",
       [] { Bytes b = Lead(0); Bytes h = HeaderStructure(1, 1); h[3] = 2; Append(b, h); return b; }()},
      {"signature header bad magic",
       [] { Bytes b = Lead(5); Bytes h = HeaderStructure(1, 1); h[0] = 0; Append(b, h); return b; }()},
      {"signature header cut short", [] { Bytes b = Lead(5); b.resize(100, 0x8E); return b; }()},
  };
  for (const auto& [what, bytes] : table) {
    WriteFile(path, bytes);
    EXPECT_EQ(PayloadOffset(path), -1) << what;
  }
}

TEST(RpmPayload, BadPackagesDoNotOpen) {
  CScratchDir dir;
  const std::string path = dir.path("bad.rpm");
  // Signature type 3: a package by its lead, whose payload cannot be located.
  Bytes p = Lead(3);
  Append(p, HeaderStructure(0, 0));
  Append(p, GzipMember(Payload, GzipHeader{}));
  WriteFile(path, p);
  EXPECT_EQ(DetectCompression(path), std::nullopt);
  EXPECT_FALSE(OpenStreamForReading(path));
  // A main header claiming more than the file holds: no payload behind its end.
  p = Lead(0);
  Append(p, Bytes{0x8E, 0xAD, 0xE8, 0x01, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
  WriteFile(path, p);
  EXPECT_EQ(PayloadOffset(path), -1);
  EXPECT_FALSE(OpenStreamForReading(path));
  // A payload in a compression the layer does not carry (.Z, which rpm never writes; lzip
  // here), and one in none.
  const Bytes emptyLzip = {'L', 'Z', 'I', 'P', 1, 0x0C, 0, 0x83, 0xFF, 0xFB, 0xFF, 0xFF, 0xC0, 0, 0, 0};
  for (const Bytes& payload : {emptyLzip, ToBytes("\x1F\x9D\x90 compress"), ToBytes("070701 plain cpio")}) {
    p = Lead(0);
    Append(p, HeaderStructure(0, 0));
    Append(p, payload);
    WriteFile(path, p);
    EXPECT_EQ(PayloadOffset(path), 96 + 16);
    EXPECT_FALSE(OpenStreamForReading(path));
  }
}

}  // namespace
