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
  // The "*" that extract and list take when the command names no files: it names nothing, so
  // it is never reported as not found.
  bool defaulted = false;
};

// What extract does where something already stands at an entry's name (a folder at a folder
// entry's name is always kept and used).
enum class ExistingFiles {
  Replace,    // the entry replaces it (the name, never what it leads to)
  KeepOld,    // --keep-old-files=1: it stays, and the command fails after the walk naming it
  SkipOld,    // --skip-old-files=1: it stays, silently
  KeepNewer,  // --keep-newer-files=1: it stays when its modification time is the entry's or later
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
  // --dereference=1: create follows symbolic links, storing what they lead to (a directory
  // with its tree) rather than the links.
  bool dereference = false;
  // --numeric-owner=1: extraction as the superuser gives entries their recorded user and group
  // numbers, never the ids their names have here.
  bool numericOwner = false;
  // v: create and extract name each entry as they take it; list shows each entry's long line
  // (type and permissions, owner, size, time, name, link).
  bool verbose = false;
  // --exclude=PATTERN, each time it is given: names create, extract, list and print leave out.
  // A pattern matches any run of whole components of a name (engine/common/name_patterns.h),
  // so a folder left out takes what is in it along.
  std::vector<std::string> excludePatterns;
  // --strip-components=N: extract takes N leading components off each entry's name and off a
  // hard link's target; an entry with no more than N is passed over.
  int32_t stripComponents = 0;
  ExistingFiles existingFiles = ExistingFiles::Replace;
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
  // Where the names v prints go when output carries bytes of its own (an archive written to
  // standard output, the data print writes); null: output, like everything else.
  std::ostream* messages = nullptr;
  // Names shown for a person (list lines, v's names) have their control characters escaped
  // (engine/common/shown_text.h), so that no name can move the cursor or forge a line; a caller
  // of the DLL gets every byte as the archive holds it.
  bool escapeNames = false;
  // The file patterns that matched no entry, as the walk that fails with ErrNotFound leaves them
  // for a caller that words its own report.
  std::vector<std::string> unmatchedPatterns;

  // Where v's names go: messages when output carries bytes of its own, else output.
  std::ostream& namesOut(bool outputCarriesData) const {
    return outputCarriesData && messages ? *messages : output;
  }
};
