// The reading commands: extract ("x"), print ("p", extract to the output stream) and list ("l").
#include "engine/read/read_commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "engine/archive/archive.h"
#include "engine/archive/paths.h"
#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/progress.h"
#include "engine/archive/entry_layout.h"
#include "engine/archive/entry_reader.h"
#include "engine/read/extract_path.h"
#include "engine/read/progress_record.h"
#include "engine/streams/read_ahead.h"
#include "platform/platform.h"

namespace {

constexpr int CopyBufferSize = 65536;
// The archive's path in the record that frames the whole extraction keeps one byte for a NUL.
constexpr size_t FramePathWidth = 512;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// True when a progress display exists and the user has asked it to cancel.
bool Notify(CCommandOptions& options, unsigned phase, const ProgressInfo& info) {
  return options.progress != nullptr && options.progress->notify(phase, info);
}

// A notification about an entry: cancelling ends the command there.
void NotifyEntry(CCommandOptions& options, unsigned phase, const ProgressInfo& info) {
  if (Notify(options, phase, info)) throw CKelpaException(msg::Cancelled, ErrCancelled);
}

// Creates or truncates the destination. Most entries land in a directory that exists already,
// so the file is tried first and the directories are made only when that fails. The data comes
// in whole copy buffers: the file's own buffering would only add a copy.
FilePtr CreateDestination(const std::string& destination) {
  FilePtr file(platform::OpenFile(destination, "wb"));
  if (!file) {
    MakeDirectories(DirectoryPart(destination));
    file.reset(platform::OpenFile(destination, "wb"));
  }
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

void OpenForReading(CArchive& archive, const std::string& path) {
  if (!archive.open(path, "rb", TypeUnknown)) throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
}

// The first file argument whose pattern matches the entry decides where it goes; none, or a
// name that must not be written, gives an empty destination.
std::string DestinationOf(const CCommandOptions& options, const std::string& name) {
  for (const FileSpec& spec : options.fileList) {
    if (MatchName(spec.pattern, name)) return ExtractPath(spec.baseDir, name, options.useDirectory);
  }
  return std::string();
}

// How the copy of one entry ended. A destination that cannot be created (a directory entry is
// one), or no copy buffer, is passed over in silence. Data that breaks off or fails to decode is
// damage in the archive itself, and a file that took fewer bytes than it was given (a full disk)
// has lost data; both are reported once the walk is over.
enum class CopyResult { Done, NotCreated, DataDamaged, WriteFailed };

// The first problem of a walk that goes on past it.
struct DeferredError {
  bool set = false;
  std::string message;
  int32_t code = 0;

  void note(const char* prefix, const std::string& name, int32_t errorCode) {
    if (set) return;
    set = true;
    message = prefix + name + "]";
    code = errorCode;
  }
};

CopyResult CopyEntry(CCommandOptions& options, CArchive& archive, const std::string& destination) {
  // The record is only ever read by a progress display.
  ProgressInfo info;
  if (options.progress) FillProgressInfo(info, archive, destination);
  NotifyEntry(options, ProgressStart, info);

  CEntryReader reader;
  reader.init(archive);
  const bool printing = options.printToOutput;
  FilePtr file;
  if (!printing) {
    file = CreateDestination(destination);
    if (!file) return CopyResult::NotCreated;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[CopyBufferSize]);
  if (!buffer) return CopyResult::NotCreated;

  // A container entry's data is exactly its size. A single compressed file's data is the rest
  // of its stream: its recorded size (when there is one) only shapes the chunks, and a stream
  // that ends before it is cut short.
  const uint32_t size = archive.current.size;
  const bool wholeStream = IsSingleFileType(archive.type);
  const bool sizeKnown = !(wholeStream && size == NoRecordedSize);
  uint64_t written = 0;
  for (;;) {
    int chunk = CopyBufferSize;
    if (sizeKnown && written < size) {
      chunk = static_cast<int>(std::min<uint64_t>(size - written, CopyBufferSize));
    } else if (!wholeStream) {
      break;
    }
    int got = reader.read(buffer.get(), chunk);
    if (got < 0) return CopyResult::DataDamaged;  // the partial file stays, with no mode or times
    written += static_cast<uint64_t>(got);
    if (printing) {
      options.output.write(buffer.get(), got);
    } else if (std::fwrite(buffer.get(), 1, got, file.get()) != static_cast<size_t>(got)) {
      return CopyResult::WriteFailed;
    }
    if (got < chunk) {
      // The data ended early.
      if (!wholeStream || (sizeKnown && written < size)) return CopyResult::DataDamaged;
      break;
    }
    info.bytesDone = static_cast<uint32_t>(written);
    NotifyEntry(options, ProgressStep, info);
  }

  if (!printing) {
    if (std::fclose(file.release()) != 0) return CopyResult::WriteFailed;
    // Times before the mode: a file made read-only no longer takes new times on Windows.
    int64_t now = platform::CurrentTime();
    const CEntryHeader& entry = archive.current;
    platform::SetFileTimes(destination, entry.atime ? entry.atime : now, entry.mtime ? entry.mtime : now);
    platform::SetFileMode(destination, entry.mode);
  }
  info.bytesDone = static_cast<uint32_t>(written);
  NotifyEntry(options, ProgressEnd, info);
  return CopyResult::Done;
}

}  // namespace

bool ExtractEntry(CCommandOptions& options, CArchive& archive, const std::string& destination) {
  return CopyEntry(options, archive, destination) == CopyResult::Done;
}

void ExtractArchive(CCommandOptions& options) {
  ProgressInfo frame = {};
  CopyProgressText(frame.sourcePath, FramePathWidth, options.archiveName);
  Notify(options, ProgressStart, frame);

  CArchive archive;
  OpenForReading(archive, options.archiveName);
  // Decompressing runs ahead on a thread of its own while the entries are written out. (A list
  // writes nothing to overlap with, and the hand-over only costs it.)
  archive.stream = WithReadAhead(std::move(archive.stream));
  CEntryHeader entry;
  // The walk goes on past damaged data and failed writes, so that every entry that can be had
  // is had, but the command does not end as a success.
  DeferredError failure;
  while (archive.readHeader(entry)) {
    std::string destination = DestinationOf(options, entry.name);
    if (destination.empty()) {
      archive.skipData();
      continue;
    }
    switch (CopyEntry(options, archive, destination)) {
      case CopyResult::DataDamaged:
        failure.note(msg::DamagedDataPrefix, entry.name, ErrFileRead);
        break;
      case CopyResult::WriteFailed:
        failure.note(msg::FileWritePrefix, entry.name, ErrArchiveWrite);
        break;
      case CopyResult::Done:
      case CopyResult::NotCreated:
        break;
    }
  }
  ProgressInfo end = {};
  Notify(options, ProgressEnd, end);
  // Some streams know of damage only at their end: the .Z reader stops at corrupt data as if
  // the content ended there, and gzip's truncation shows when it closes. A single compressed
  // file's one entry is then the damaged one; in a container it may be any.
  const bool singleFile = IsSingleFileType(archive.type);
  if (!archive.close()) {
    const std::string& name = singleFile && !entry.name.empty() ? entry.name : options.archiveName;
    failure.note(msg::DamagedDataPrefix, name, ErrFileRead);
  }
  if (failure.set) throw CKelpaException(failure.message, failure.code);
}

void ListArchive(CCommandOptions& options) {
  CArchive archive;
  OpenForReading(archive, options.archiveName);
  options.output << "filename\tfilesize\n";
  CEntryHeader entry;
  while (archive.readHeader(entry)) {
    if (!archive.skipData()) break;
    std::string line = entry.name;
    line += '\t';
    line += std::to_string(entry.size);
    line += '\n';
    options.output.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  archive.close();
}
