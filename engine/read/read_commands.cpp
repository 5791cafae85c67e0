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

bool Notify(CCommandOptions& options, unsigned phase, const ProgressInfo& info) {
  return options.progress != nullptr && options.progress->notify(phase, info);
}

// A notification about an entry: cancelling ends the command there.
void NotifyEntry(CCommandOptions& options, unsigned phase, const ProgressInfo& info) {
  if (Notify(options, phase, info)) throw CKelpaException(msg::Cancelled, ErrCancelled);
}

void OpenForReading(CArchive& archive, const std::string& path) {
  if (!archive.open(path, "rb", TypeUnknown)) throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
}

// Where an entry is written: below the base directory of the first file argument whose pattern
// matches it, under its name made safe (ExtractName). None, or a name that must not be written,
// gives an empty destination.
struct Destination {
  std::string base;
  std::string name;  // relative to base
  std::string path;  // base and name joined: what the progress record shows
  bool empty() const { return name.empty(); }
};

Destination DestinationOf(const CCommandOptions& options, const std::string& entryName) {
  Destination d;
  for (const FileSpec& spec : options.fileList) {
    if (!MatchName(spec.pattern, entryName)) continue;
    d.name = ExtractName(entryName, options.useDirectory);
    if (!d.empty()) {
      d.base = spec.baseDir;
      d.path = JoinPath(spec.baseDir, d.name);
    }
    break;
  }
  return d;
}

// A name that ends with a separator is a directory entry (tar writes directories so, and the
// cpio reader hands them out so); it makes its directory and holds no file.
bool IsDirectoryName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// How the copy of one entry ended. Every way but Done is one of the problems that the walk goes
// on past and reports once it is over: data that breaks off or fails to decode is damage in the
// archive itself; a file that could not be created or replaced, or that took fewer bytes than it
// was given (a full disk), has lost data; an entry whose way below the base leads through a
// link already on disk is refused.
enum class CopyResult { Done, NotCreated, DirectoryNotMade, LinkInPath, DataDamaged, WriteFailed };

// The first problem of a walk that goes on past it: the command's result once the walk is over.
// Later problems are counted out: the first one names where to look.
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

  void note(CopyResult result, const std::string& name) {
    switch (result) {
      case CopyResult::Done: break;
      case CopyResult::NotCreated:
      case CopyResult::WriteFailed: note(msg::FileWritePrefix, name, ErrArchiveWrite); break;
      case CopyResult::DirectoryNotMade: note(msg::DirectoryMakePrefix, name, ErrArchiveWrite); break;
      case CopyResult::LinkInPath: note(msg::LinkInPathPrefix, name, ErrArchiveWrite); break;
      case CopyResult::DataDamaged: note(msg::DamagedDataPrefix, name, ErrFileRead); break;
    }
  }
};

CopyResult FromPlacing(platform::PlaceResult placed, CopyResult otherwise) {
  switch (placed) {
    case platform::PlaceResult::Done: return CopyResult::Done;
    case platform::PlaceResult::LinkInPath: return CopyResult::LinkInPath;
    case platform::PlaceResult::Failed: break;
  }
  return otherwise;
}

// Makes the directory of a directory entry; one that exists already is fine.
CopyResult MakeEntryDirectory(const Destination& destination) {
  return FromPlacing(platform::MakeDirectoryBelow(destination.base, destination.name),
                     CopyResult::DirectoryNotMade);
}

// Creates the regular file of the current entry, replacing what stands at its name. The mode
// that the file is to get is known now: Windows makes a read-only file read-only as it creates it.
CopyResult CreateEntryFile(const CArchive& archive, const Destination& destination,
                           platform::COutputFile& file) {
  // A single compressed file records no mode: its header holds the default.
  const uint32_t permissions =
      platform::ExtractedPermissions(archive.current.mode, !IsSingleFileType(archive.type));
  return FromPlacing(file.create(destination.base, destination.name, permissions),
                     CopyResult::NotCreated);
}

CopyResult CopyEntry(CCommandOptions& options, CArchive& archive, const Destination& destination) {
  // The record is only ever read by a progress display.
  ProgressInfo info;
  if (options.progress) FillProgressInfo(info, archive, destination.path);
  NotifyEntry(options, ProgressStart, info);

  CEntryReader reader;
  reader.init(archive);
  const bool printing = options.printToOutput;
  if (!printing && IsDirectoryName(destination.name)) return MakeEntryDirectory(destination);
  platform::COutputFile file;
  if (!printing) {
    CopyResult created = CreateEntryFile(archive, destination, file);
    if (created != CopyResult::Done) return created;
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
    } else if (!file.write(buffer.get(), static_cast<size_t>(got))) {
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
    const int64_t now = platform::CurrentTime();
    const CEntryHeader& entry = archive.current;
    if (!file.finish(entry.atime ? entry.atime : now, entry.mtime ? entry.mtime : now)) {
      return CopyResult::WriteFailed;
    }
  }
  info.bytesDone = static_cast<uint32_t>(written);
  NotifyEntry(options, ProgressEnd, info);
  return CopyResult::Done;
}

}  // namespace

bool ExtractEntry(CCommandOptions& options, CArchive& archive, const std::string& destination) {
  // The caller chose the whole path: its directory part is the base, like a base directory of
  // the command line, and only its last component is created below it.
  std::string trimmed = destination;
  bool directory = false;
  while (!trimmed.empty() && IsDirectoryName(trimmed)) {
    trimmed.pop_back();
    directory = true;
  }
  Destination d;
  d.base = DirectoryPart(trimmed);
  d.name = FileNamePart(trimmed) + (directory ? "/" : "");
  d.path = destination;
  return CopyEntry(options, archive, d) == CopyResult::Done;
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
  // The walk goes on past damaged data, entries that cannot be written and entries refused, so
  // that every entry that can be had is had, but the command does not end as a success.
  DeferredError failure;
  while (archive.readHeader(entry)) {
    Destination destination = DestinationOf(options, entry.name);
    if (destination.empty()) {
      archive.skipData();
      continue;
    }
    failure.note(CopyEntry(options, archive, destination), entry.name);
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
