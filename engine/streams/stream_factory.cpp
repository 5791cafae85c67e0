// The one place that knows every stream kind: the table of compressions and layers with their
// signatures, the opens for writing and for reading, and detection on the raw head of a source.
#include <cstring>

#include "engine/streams/stream.h"
#include "engine/streams/byte_source.h"
#include "engine/streams/bzip2_stream.h"
#include "engine/streams/compress_stream.h"
#include "engine/streams/gzip_stream.h"
#include "engine/streams/plain_stream.h"
#include "engine/streams/rpm_layer.h"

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

// Signatures do not overlap, so the order only puts plain, which claims whatever no other row
// does, last.
constexpr StreamRow Rows[] = {
    Compression("gzip", IsGzip, CompressionCode::Gzip, Read<CGzipStream>, Write<CGzipStream>),
    Compression("compress", IsCompress, CompressionCode::Lzw, Read<CCompressStream>, nullptr),
    Compression("bzip2", IsBzip2, CompressionCode::Bzip2, Read<CBzip2Stream>, Write<CBzip2Stream>),
    Layer("rpm", IsRpmPackage, EnterRpm, RpmPayloadCompressions),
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

std::unique_ptr<CStream> CreateStream(const std::string& path, const StreamOptions& options) {
  const StreamRow* row = RowOf(options.compression);
  if (!row || !row->write) return nullptr;
  return row->write(path, options);
}

std::unique_ptr<CStream> OpenStreamForReading(std::unique_ptr<CByteSource> source) {
  if (!source) return nullptr;
  const unsigned char* head = nullptr;
  int n = source->peek(head, DetectBytes);
  const StreamRow* row = &Recognised(head, n, true);
  if (row->enter) {
    const StreamRow& layer = *row;
    if (!layer.enter(*source)) return nullptr;
    n = source->peek(head, DetectBytes);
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
