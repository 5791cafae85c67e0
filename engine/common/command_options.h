// One parsed engine command line, what every command reads, and where a running command sends
// what it produces.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/common/type_codes.h"

class IProgressSink;

// The archive type codes of the command language, as compressionType carries them. The letters
// z, Z, B and J (and --bzip2=N, --xz=N, --zstd=N, --lzma=N, --lzip=N, --lz4=N) choose a
// compression alone; once the words are read, a command that makes a tar archive takes the tar
// form of that compression.
// (The values, with the cpio and ar codes that only reading shows, are engine/common/type_codes.h.)
namespace command_type {
inline constexpr int32_t None = TypeRaw;
inline constexpr int32_t Tar = TypeTar;
inline constexpr int32_t TarGzip = TypeTarGzip;
inline constexpr int32_t TarCompress = TypeTarCompress;
inline constexpr int32_t Gzip = TypeGzip;
inline constexpr int32_t Compress = TypeCompress;
inline constexpr int32_t TarBzip2 = TypeTarBzip2;
inline constexpr int32_t Bzip2 = TypeBzip2;
inline constexpr int32_t TarXz = TypeTarXz;
inline constexpr int32_t Xz = TypeXz;
inline constexpr int32_t TarZstd = TypeTarZstd;
inline constexpr int32_t Zstd = TypeZstd;
inline constexpr int32_t TarLzma = TypeTarLzma;
inline constexpr int32_t Lzma = TypeLzma;
inline constexpr int32_t TarLzip = TypeTarLzip;
inline constexpr int32_t Lzip = TypeLzip;
inline constexpr int32_t TarLz4 = TypeTarLz4;
inline constexpr int32_t Lz4 = TypeLz4;
}  // namespace command_type

// One file argument and the base directory that was current where it stood.
struct FileSpec {
  std::string pattern;
  std::string baseDir;
};

// The command line as parsed, and nothing of how it runs: the run's windows, threads and
// messages belong to the front end's run context (engine/front/run_context.h).
class CCommandOptions {
public:
  std::string archiveName;
  std::vector<FileSpec> fileList;
  bool useDirectory = true;
  bool displayDialog = false;
  bool messageLoop = true;
  bool printToOutput = false;
  bool makeTar = true;
  // --utf8=1: the command line and every name in it are UTF-8 (file names go to the system's
  // wide services on Windows) and the tar writer records names above 0x7F in a pax header.
  bool utf8 = false;
  // One of command_type.
  int32_t compressionType = command_type::None;
  // The level as written on the command line (the digit after z, Z, B or J, the value of
  // --bzip2=N when it is 1 to 9, of --xz=N, of --zstd=N from 1 to 19); -1 when none was
  // written, so the stream keeps its own default.
  int32_t levelDigit = -1;
  // Compressing threads of a stream being written that has them (gzip, bzip2, xz, zstd:
  // --threads=N, 1 to 64); 0 lets the stream take as many as there are processors.
  int32_t threads = 0;
  char command = '\0';
};

// What a reading command writes to while it runs.
class CCommandContext {
public:
  explicit CCommandContext(std::ostream& out) : output(out) {}
  CCommandContext(const CCommandContext&) = delete;
  CCommandContext& operator=(const CCommandContext&) = delete;

  // Everything a command writes for the caller: the caller's buffer, or standard output.
  std::ostream& output;
  // Set exactly while a progress display is open; the extract command notifies it.
  IProgressSink* progress = nullptr;
};
