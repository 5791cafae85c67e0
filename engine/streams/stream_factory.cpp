// The one place that knows every stream kind: the table of compressions and layers with their
// signatures, the opens for writing and for reading, and detection on the raw head of a source.
#include <cstring>

#include "engine/streams/stream.h"
#include "engine/streams/byte_source.h"
#include "engine/streams/bzip2_stream.h"
#include "engine/streams/compress_stream.h"
#include "engine/streams/gzip_stream.h"
#include "engine/streams/liblzma_stream.h"
#include "engine/streams/lz4_stream.h"
#include "engine/streams/plain_stream.h"
#include "engine/streams/rpm_layer.h"
#include "engine/streams/xz_stream.h"
#include "engine/streams/zstd_stream.h"

namespace {

// How many raw bytes detection looks at: every signature below lies within them.
constexpr int DetectBytes = 100;

constexpr unsigned char GzipMagic[2] = {0x1F, 0x8B};
constexpr unsigned char CompressMagic[2] = {0x1F, 0x9D};
constexpr unsigned char Bzip2StreamMagic[3] = {'B', 'Z', 'h'};   // then the block-size digit
constexpr unsigned char Bzip2BlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
// A stream of no data: its end-of-stream mark follows the stream header directly.
constexpr unsigned char Bzip2EndMagic[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
constexpr int Bzip2MagicOffset = 4;

constexpr unsigned char XzMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char LzipMagic[4] = {'L', 'Z', 'I', 'P'};
constexpr unsigned char ZstdMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
// A skippable frame: its magic, a 32-bit little-endian size, that many bytes. zstd and lz4 share
// it, so the first frame that is no skippable one tells which of the two a file holds.
constexpr int SkippableHeaderBytes = 8;

template <size_t N>
bool Begins(const unsigned char* head, int n, const unsigned char (&magic)[N], int at = 0) {
  return n >= at + static_cast<int>(N) && std::memcmp(head + at, magic, N) == 0;
}

bool IsGzip(const unsigned char* head, int n) { return Begins(head, n, GzipMagic); }
bool IsCompress(const unsigned char* head, int n) { return Begins(head, n, CompressMagic); }
bool IsBzip2(const unsigned char* head, int n) {
  // The block-size digit is not looked at; a block or the end must follow it.
  return Begins(head, n, Bzip2StreamMagic) && (Begins(head, n, Bzip2BlockMagic, Bzip2MagicOffset) ||
                                               Begins(head, n, Bzip2EndMagic, Bzip2MagicOffset));
}

bool IsXz(const unsigned char* head, int n) { return Begins(head, n, XzMagic); }
bool IsLzip(const unsigned char* head, int n) { return Begins(head, n, LzipMagic); }
bool IsLzma(const unsigned char* head, int n) { return IsLzmaAloneHeader(head, n); }

bool StartsSkippable(const unsigned char* head, int n) {
  return n >= SkippableHeaderBytes && IsSkippableFrameMagic(head);
}

// The offset of the first frame behind the skippable frames at the head; -1 when that lies
// beyond the n bytes seen.
int64_t FirstFrame(const unsigned char* head, int n) {
  int64_t at = 0;
  while (at + SkippableHeaderBytes <= n && IsSkippableFrameMagic(head + at)) {
    const unsigned char* size = head + at + 4;
    // Summed in 64 bits: a size near 4 GiB must not wrap the step to nothing.
    const uint32_t skipped = uint32_t{size[0]} | uint32_t{size[1]} << 8 | uint32_t{size[2]} << 16 |
                             uint32_t{size[3]} << 24;
    at += SkippableHeaderBytes + int64_t{skipped};
  }
  return at + 4 <= n ? at : -1;
}

bool IsLz4(const unsigned char* head, int n) {
  const int64_t frame = FirstFrame(head, n);
  return frame >= 0 && IsLz4FrameMagic(head + frame);
}

// Skippable frames whose end lies beyond what detection sees are taken for zstd's, the kind
// that writes them far more often.
bool IsZstd(const unsigned char* head, int n) {
  if (Begins(head, n, ZstdMagic)) return true;
  if (!StartsSkippable(head, n)) return false;
  const int64_t frame = FirstFrame(head, n);
  return frame < 0 || Begins(head + frame, static_cast<int>(n - frame), ZstdMagic);
}

template <class Stream>
std::unique_ptr<CStream> Read(std::unique_ptr<CByteSource> source) {
  auto stream = std::make_unique<Stream>();
  if (!stream->open(std::move(source))) return nullptr;
  return stream;
}

template <class Stream>
std::unique_ptr<CStream> Write(const std::string& path, const StreamOptions& options) {
  auto stream = std::make_unique<Stream>();
  if (!stream->create(path, options)) return nullptr;
  return stream;
}

template <>
std::unique_ptr<CStream> Write<CPlainStream>(const std::string& path, const StreamOptions&) {
  auto stream = std::make_unique<CPlainStream>();
  if (!stream->create(path)) return nullptr;
  return stream;
}

// A compression stacks its stream on the source; a layer consumes what stands in front of a
// compressed content (a package's headers) and leaves the source at that content, whose own
// compression is then detected among the ones the layer carries.
struct StreamRow {
  const char* name;
  bool (*recognise)(const unsigned char* head, int n);   // on the raw head; null: the rest
  // A compression:
  CompressionCode compression;
  std::unique_ptr<CStream> (*read)(std::unique_ptr<CByteSource>);                 // null: not read
  std::unique_ptr<CStream> (*write)(const std::string&, const StreamOptions&);   // null: not written
  // A layer: leaves the source at what it carries; false when there is none.
  bool (*enter)(CByteSource&);
  const CompressionCode* carries;
  size_t carriesCount;
};

bool EnterRpm(CByteSource& source) { return LocateRpmPayload(source) >= 0; }

constexpr StreamRow Compression(const char* name, bool (*recognise)(const unsigned char*, int),
                                CompressionCode code,
                                std::unique_ptr<CStream> (*read)(std::unique_ptr<CByteSource>),
                                std::unique_ptr<CStream> (*write)(const std::string&, const StreamOptions&)) {
  return {name, recognise, code, read, write, nullptr, nullptr, 0};
}

template <size_t N>
constexpr StreamRow Layer(const char* name, bool (*recognise)(const unsigned char*, int),
                          bool (*enter)(CByteSource&), const CompressionCode (&carries)[N]) {
  return {name, recognise, CompressionCode::None, nullptr, nullptr, enter, carries, N};
}

// Signatures do not overlap, so the order only puts lzma, which has no magic of its own and is
// looked for only where no signature matched, and plain, which claims whatever no other row
// does, last.
constexpr StreamRow Rows[] = {
    Compression("gzip", IsGzip, CompressionCode::Gzip, Read<CGzipStream>, Write<CGzipStream>),
    Compression("compress", IsCompress, CompressionCode::Lzw, Read<CCompressStream>, nullptr),
    Compression("bzip2", IsBzip2, CompressionCode::Bzip2, Read<CBzip2Stream>, Write<CBzip2Stream>),
    Compression("xz", IsXz, CompressionCode::Xz, Read<CXzStream>, Write<CXzStream>),
    Compression("lzip", IsLzip, CompressionCode::Lzip, Read<CLzipStream>, nullptr),
    Compression("lz4", IsLz4, CompressionCode::Lz4, Read<CLz4Stream>, nullptr),
    Compression("zstd", IsZstd, CompressionCode::Zstd, Read<CZstdStream>, Write<CZstdStream>),
    Layer("rpm", IsRpmPackage, EnterRpm, RpmPayloadCompressions),
    Compression("lzma", IsLzma, CompressionCode::Lzma, Read<CLzmaStream>, nullptr),
    Compression("plain", nullptr, CompressionCode::None, Read<CPlainStream>, Write<CPlainStream>),
};

const StreamRow* RowOf(CompressionCode compression) {
  for (const StreamRow& row : Rows) {
    if (!row.enter && row.compression == compression) return &row;
  }
  return nullptr;
}

// The row the raw head calls for; layers only where they are allowed (a payload is no package).
const StreamRow& Recognised(const unsigned char* head, int n, bool layers) {
  for (const StreamRow& row : Rows) {
    if (row.recognise && (layers || !row.enter) && row.recognise(head, n)) return row;
  }
  return *RowOf(CompressionCode::None);
}

bool Carries(const StreamRow& layer, CompressionCode compression) {
  for (size_t i = 0; i < layer.carriesCount; ++i) {
    if (layer.carries[i] == compression) return true;
  }
  return false;
}

}  // namespace

bool CanWriteCompression(CompressionCode compression) {
  const StreamRow* row = RowOf(compression);
  return row && row->write;
}

std::unique_ptr<CStream> CreateStream(const std::string& path, const StreamOptions& options) {
  const StreamRow* row = RowOf(options.compression);
  if (!row || !row->write) return nullptr;
  return row->write(path, options);
}

// The raw head detection looks at: DetectBytes, or as much as the source's buffer holds where
// skippable frames come first, so that the frame behind them can tell zstd from lz4.
int PeekHead(CByteSource& source, const unsigned char*& head) {
  const int n = source.peek(head, DetectBytes);
  return StartsSkippable(head, n) ? source.peek(head, CByteSource::BufferSize) : n;
}

std::unique_ptr<CStream> OpenStreamForReading(std::unique_ptr<CByteSource> source) {
  if (!source) return nullptr;
  const unsigned char* head = nullptr;
  int n = PeekHead(*source, head);
  const StreamRow* row = &Recognised(head, n, true);
  if (row->enter) {
    const StreamRow& layer = *row;
    if (!layer.enter(*source)) return nullptr;
    n = PeekHead(*source, head);
    row = &Recognised(head, n, false);
    if (!Carries(layer, row->compression)) return nullptr;
  }
  if (!row->read) return nullptr;
  return row->read(std::move(source));
}

std::unique_ptr<CStream> OpenStreamForReading(const std::string& path) {
  return OpenStreamForReading(CByteSource::Open(path));
}

std::unique_ptr<CStream> OpenStreamForReading(std::unique_ptr<CByteSource> source,
                                              CompressionCode compression) {
  const StreamRow* row = RowOf(compression);
  if (!source || !row || !row->read) return nullptr;
  return row->read(std::move(source));
}

std::optional<CompressionCode> DetectCompression(const std::string& path) {
  std::unique_ptr<CStream> stream = OpenStreamForReading(path);
  if (!stream) return std::nullopt;
  return stream->compressionCode();
}
