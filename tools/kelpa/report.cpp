// One line on standard error for an engine failure, naming kinds kelpa does not read.
#include "tools/kelpa/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/common/kelpa_exception.h"
#include "engine/common/shown_text.h"
#include "platform/platform.h"

namespace {

// Formats kelpa does not read, by the bytes they begin with, so that the reason names them.
struct Magic {
  const char* bytes;
  size_t length;
  const char* kind;
};
const Magic kForeignKinds[] = {
    {"7z\xBC\xAF\x27\x1C", 6, "7z"},
    {"PK\x03\x04", 4, "zip"},
    {"PK\x05\x06", 4, "zip"},
    {"PK\x07\x08", 4, "zip"},
    {"Rar!\x1A\x07", 6, "rar"},
    {"\x89LZO\0", 5, "lzop"},
};

// Every kind the engine reads, for a file that is none of them.
constexpr const char* kReadKinds =
    "tar, cpio, ar or RPM, plain or compressed with gzip, bzip2, compress (.Z), xz, lzma, lzip,"
    " zstd or lz4";

bool IsUsageMistake(int32_t code) { return code == ErrCommandLine || code == ErrMissingName; }

// Failures about the archive as a whole; the others name their file in the message already, or
// concern no file.
bool ConcernsArchive(const CCommandFailure& failure) {
  if (failure.archiveName.empty()) return false;
  // Standard input or output: there is no file to name, nor to look at for a reason.
  if (platform::IsStandardStreamName(failure.archiveName)) return false;
  switch (failure.code) {
    case ErrArchiveWrite:
    case ErrHeaderChecksum:
    case ErrHeaderRead:
    case ErrArchiveOpen:
      return failure.message.empty() || failure.message.back() != ']';
    default:
      return false;
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

std::string WhyNotWritable(const std::string& path) {
  platform::FileStatus status;
  if (platform::GetFileStatus(path, status)) {
    if (status.isDirectory) return "a directory";
    if (!platform::MayWrite(path)) return "permission denied";
    return std::string();
  }
  const std::string directory = DirectoryOf(path);
  platform::FileStatus parent;
  if (!platform::GetFileStatus(directory, parent)) return "no such directory";
  if (!parent.isDirectory) return "not in a directory";
  if (!platform::MayWrite(directory)) return "permission denied";
  return std::string();
}

std::string WhyNotReadable(const std::string& path) {
  platform::FileStatus status;
  if (!platform::GetFileStatus(path, status)) return "no such file";
  if (status.isDirectory) return "a directory";
  errno = 0;
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return errno == EACCES ? "permission denied" : "cannot be opened";
  unsigned char head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got == 0) return "an empty file";
  for (const Magic& magic : kForeignKinds) {
    if (got >= magic.length && std::memcmp(head, magic.bytes, magic.length) == 0) {
      return std::string(magic.kind) + " data, which kelpa does not read";
    }
  }
  return std::string("not an archive kelpa reads (") + kReadKinds + ")";
}

}  // namespace

std::string WhyArchiveDoesNotOpen(const std::string& path, bool writing) {
  return writing ? WhyNotWritable(path) : WhyNotReadable(path);
}

std::string FailureReport(const CCommandFailure& failure) {
  char code[16];
  std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(failure.code));
  // Each pattern that matched nothing gets its line, as tar gives it one.
  if (failure.code == ErrNotFound && !failure.unmatchedPatterns.empty()) {
    std::string lines;
    for (const std::string& pattern : failure.unmatchedPatterns) {
      lines += "kelpa: " + EscapedText(msg::NotFoundPrefix + pattern) + " (0x" + code + ")\n";
    }
    return lines;
  }
  std::string line = "kelpa: ";
  std::string message = failure.message;
  if (ConcernsArchive(failure)) {
    // "tar header checksum error." reads better as "...error: a.tar".
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) message.pop_back();
    message += ": " + failure.archiveName;
    if (failure.code == ErrArchiveOpen) {
      const bool writing = failure.command == 'c';
      std::string why = WhyArchiveDoesNotOpen(failure.archiveName, writing);
      // The engine's own message for .Z says so already.
      if (why.empty() && writing && failure.message == msg::ArchiveOpen &&
          (failure.compressionType == command_type::TarCompress ||
           failure.compressionType == command_type::Compress)) {
        why = "kelpa reads .Z but does not write it";
      }
      if (!why.empty()) message += ": " + why;
    }
  } else if (failure.code == ErrArchiveOpen && failure.message == msg::ArchiveOpen &&
             platform::IsStandardStreamName(failure.archiveName)) {
    // Standard input cannot be read twice to find a reason; what it held was no archive.
    message += ": -: ";
    message += failure.command == 'c' ? "standard output cannot be written" : "standard input holds no archive kelpa reads";
  } else {
    while (!message.empty() && message.back() == ' ') message.pop_back();
  }
  // Names from an archive (and the archive's own) are shown escaped: none can forge a line.
  line += EscapedText(message) + " (0x" + code + ")\n";
  if (IsUsageMistake(failure.code)) line += "Try 'kelpa --help'.\n";
  return line;
}
