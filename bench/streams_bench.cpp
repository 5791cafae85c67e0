// The streams on their own, for bench/streams.sh: decodes a file through the stream that
// detection picks, or compresses one through the stream of a compression.
//   streams_bench read FILE [OUT]             decoded bytes to OUT (default: discarded)
//   streams_bench write KIND LEVEL IN OUT     IN compressed into OUT through the stream of KIND
//                                             (none, gzip, bzip2) at LEVEL (0 to 9, or - for
//                                             the library's own)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/streams/stream.h"

namespace {

constexpr int Chunk = 64 * 1024;

int Read(const char* path, const char* outPath) {
  auto stream = OpenStreamForReading(path);
  if (!stream) {
    std::fprintf(stderr, "streams_bench: cannot open %s\n", path);
    return 1;
  }
  std::FILE* out = outPath ? std::fopen(outPath, "wb") : nullptr;
  std::vector<char> buffer(Chunk);
  long long total = 0;
  int n;
  while ((n = stream->read(buffer.data(), Chunk)) > 0) {
    total += n;
    if (out) std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
  }
  if (out) std::fclose(out);
  if (n < 0) {
    std::fprintf(stderr, "streams_bench: damaged data after %lld bytes\n", total);
    return 1;
  }
  return 0;
}

int Write(const StreamOptions& options, const char* inPath, const char* outPath) {
  std::FILE* in = std::fopen(inPath, "rb");
  auto stream = CreateStream(outPath, options);
  if (!in || !stream) {
    std::fprintf(stderr, "streams_bench: cannot open %s or %s\n", inPath, outPath);
    return 1;
  }
  std::vector<char> buffer(Chunk);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    if (stream->write(buffer.data(), static_cast<int>(n)) != static_cast<int>(n)) return 1;
  }
  std::fclose(in);
  return stream->close() ? 0 : 1;
}

// The compression a kind names; none for a name it does not know. By name, so that the scripts
// do not depend on the codes' values.
std::optional<CompressionCode> CompressionNamed(const char* name) {
  if (std::strcmp(name, "none") == 0) return CompressionCode::None;
  if (std::strcmp(name, "gzip") == 0) return CompressionCode::Gzip;
  if (std::strcmp(name, "bzip2") == 0) return CompressionCode::Bzip2;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2], argc > 3 ? argv[3] : nullptr);
  if (argc == 6 && std::strcmp(argv[1], "write") == 0 && CompressionNamed(argv[2])) {
    StreamOptions options;
    options.compression = *CompressionNamed(argv[2]);
    if (std::strcmp(argv[3], "-") != 0) options.level = std::atoi(argv[3]);
    return Write(options, argv[4], argv[5]);
  }
  std::fprintf(stderr, "usage: streams_bench read FILE [OUT] | write none|gzip|bzip2 LEVEL IN OUT\n");
  return 2;
}
