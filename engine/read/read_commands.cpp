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
bool Notify(CCommandContext& context, unsigned phase, const ProgressInfo& info) {
  return context.progress != nullptr && context.progress->notify(phase, info);
}

[[noreturn]] void ThrowCancelled() { throw CKelpaException(msg::Cancelled, ErrCancelled); }

// A notification about an entry: cancelling ends the command there.
void NotifyEntry(CCommandContext& context, unsigned phase, const ProgressInfo& info) {
  if (Notify(context, phase, info)) ThrowCancelled();
}

// The whole extraction as the display shows it: how far into the archive file the reading has
// got, of the file's size. Asked between reads, so that a cancel is seen within one read and
// not only at the next entry.
class CJobMeter {
public:
  CJobMeter(CCommandContext& context, const std::string& archivePath) : context_(context) {
    platform::FileStatus status;
    if (context_.progress && platform::GetFileStatus(archivePath, status)) job_.total = status.size;
  }
  // The walk is over: the whole archive was read.
  void finish() {
    if (!context_.progress) return;
    if (job_.total) job_.done = job_.total;
    job_.entry = "";
    context_.progress->advance(job_);
  }
  // True once the user has asked to cancel.
  bool advance(const CArchive& archive, const std::string& entry) {
    if (!context_.progress) return false;
    const int64_t position = archive.stream ? archive.stream->sourcePosition() : -1;
    if (position >= 0) job_.done = static_cast<uint64_t>(position);
    job_.entry = entry.c_str();
    return context_.progress->advance(job_);
  }

private:
  CCommandContext& context_;
  JobProgress job_;
};

// skipData in steps, with a look at the meter between them: a skip through a compressed stream
// decompresses everything it passes over.
bool SkipEntryData(CCommandContext& context, CArchive& archive, CJobMeter& meter) {
  const CEntryHeader& entry = archive.current;
  if (!context.progress || !archive.stream || archive.stream->compressionCode() == CompressionNone ||
      archive.isSingleFile()) {
    return archive.skipData();
  }
  constexpr int64_t Step = 256 << 10;
  for (int64_t rest = PaddedDataLength(entry.size, entry.dataAlign); rest > 0; rest -= Step) {
    if (!SkipForward(*archive.stream, std::min(rest, Step))) return false;
    if (meter.advance(archive, entry.name)) ThrowCancelled();
  }
  return true;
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
  if (!archive.openForReading(path)) throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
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

CopyResult CopyEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                     const std::string& destination, CJobMeter* meter) {
  // The record is only ever read by a progress display.
  ProgressInfo info;
  if (context.progress) FillProgressInfo(info, archive, destination);
  NotifyEntry(context, ProgressStart, info);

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
  const bool wholeStream = archive.isSingleFile();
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
      context.output.write(buffer.get(), got);
    } else if (std::fwrite(buffer.get(), 1, got, file.get()) != static_cast<size_t>(got)) {
      return CopyResult::WriteFailed;
    }
    if (got < chunk) {
      // The data ended early.
      if (!wholeStream || (sizeKnown && written < size)) return CopyResult::DataDamaged;
      break;
    }
    info.bytesDone = static_cast<uint32_t>(written);
    // A cancelled command goes at once: the rest of the entry is not read through.
    if (Notify(context, ProgressStep, info) || (meter && meter->advance(archive, archive.current.name))) {
      reader.abandon();
      ThrowCancelled();
    }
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
  NotifyEntry(context, ProgressEnd, info);
  return CopyResult::Done;
}

}  // namespace

bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination) {
  return CopyEntry(options, context, archive, destination, nullptr) == CopyResult::Done;
}

void ExtractArchive(const CCommandOptions& options, CCommandContext& context) {
  ProgressInfo frame = {};
  CopyProgressText(frame.sourcePath, FramePathWidth, options.archiveName);
  Notify(context, ProgressStart, frame);

  CArchive archive;
  OpenForReading(archive, options.archiveName);
  // Decompressing runs ahead on a thread of its own while the entries are written out. (A list
  // writes nothing to overlap with, and the hand-over only costs it.)
  archive.stream = WithReadAhead(std::move(archive.stream));
  CJobMeter meter(context, options.archiveName);
  CEntryHeader entry;
  // The walk goes on past damaged data and failed writes, so that every entry that can be had
  // is had, but the command does not end as a success.
  DeferredError failure;
  while (archive.readHeader(entry)) {
    std::string destination = DestinationOf(options, entry.name);
    if (meter.advance(archive, entry.name)) ThrowCancelled();
    if (destination.empty()) {
      SkipEntryData(context, archive, meter);
      continue;
    }
    switch (CopyEntry(options, context, archive, destination, &meter)) {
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
  meter.finish();
  ProgressInfo end = {};
  Notify(context, ProgressEnd, end);
  // Some streams know of damage only at their end: the .Z reader stops at corrupt data as if
  // the content ended there, and gzip's truncation shows when it closes. A single compressed
  // file's one entry is then the damaged one; in a container it may be any.
  const bool singleFile = archive.isSingleFile();
  if (!archive.close()) {
    const std::string& name = singleFile && !entry.name.empty() ? entry.name : options.archiveName;
    failure.note(msg::DamagedDataPrefix, name, ErrFileRead);
  }
  if (failure.set) throw CKelpaException(failure.message, failure.code);
}

void ListArchive(const CCommandOptions& options, CCommandContext& context) {
  CArchive archive;
  OpenForReading(archive, options.archiveName);
  context.output << "filename\tfilesize\n";
  CEntryHeader entry;
  while (archive.readHeader(entry)) {
    if (!archive.skipData()) break;
    std::string line = entry.name;
    line += '\t';
    line += std::to_string(entry.size);
    line += '\n';
    context.output.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  archive.close();
}
