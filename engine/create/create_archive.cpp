// The "c" command: create the archive, pack every file the arguments select, end the archive.
#include "engine/create/create_archive.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/common/command_options.h"
#include "engine/common/first_problem.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/progress.h"
#include "engine/create/file_selection.h"
#include "engine/create/tar_writer.h"
#include "engine/streams/stream.h"
#include "platform/path_text.h"
#include "platform/platform.h"

namespace {

// The largest file create packs: one byte short of 4 GiB, as it always has. The entry and the
// header's layout carry more (base 256 past 8 GiB); packing larger files is a change of what
// create writes, and is not made here.
constexpr uint64_t LargestEntrySize = 0xFFFFFFFEu;

// The stream the command asks for: the format's compression at the level of the command line
// when one was written (gzip, bzip2, xz and zstd take it, the plain stream has none; without
// one each library keeps its own default), on the threads --threads gives where the kind has
// them.
StreamOptions WriteOptions(const CCommandOptions& options, CompressionCode compression) {
  StreamOptions stream;
  stream.compression = compression;
  const int32_t digit = options.levelDigit;
  if (digit >= 0 && digit <= 19) stream.level = digit;
  stream.threads = options.threads;
  return stream;
}

// Create writes times from 1970 to 2106 (the range it has always written) in whole seconds;
// the entry could carry more, and writing it is a change of what create writes.
EntryTime ClampTime(int64_t t) {
  return EntryTime{std::clamp<int64_t>(t, 0, 0xFFFFFFFF), 0};
}

// Knows the archive being written, so that it is never packed into itself (its data would grow
// while it is copied). Compared by identity: another name, a link or a different spelling of the
// path still is the same file.
class CSelfFilter {
public:
  explicit CSelfFilter(const std::string& archivePath)
      : known_(platform::GetFileIdentity(archivePath, self_)) {}

  bool isArchive(const std::string& path, const platform::FileStatus& status) const {
    if (!known_ || status.isDirectory) return false;
    platform::FileIdentity identity = status.identity;
    if (!status.hasIdentity && !platform::GetFileIdentity(path, identity)) return false;
    return identity == self_;
  }

private:
  platform::FileIdentity self_;
  bool known_;
};

// A file argument's walk left something out: kept as the first problem, since create goes on
// with the rest and fails with it once the archive is finished, so that what could be packed is.
void NoteFind(CFirstProblem& problem, const FindProblem& found) {
  problem.note(found.kind == FindProblem::UnreadableDirectory ? msg::DirectoryReadPrefix : msg::BackslashNamePrefix,
               found.path, ErrFileRead);
}

// Closes a descriptor however the entry ends.
struct SourceFile {
  int fd = -1;
  ~SourceFile() { platform::CloseDescriptor(fd); }
};

CEntryHeader HeaderFor(const platform::FileStatus& status, std::string name) {
  CEntryHeader entry;
  entry.mode = status.mode;
  entry.uid = status.uid;
  entry.gid = status.gid;
  entry.size = status.size;
  entry.atime = ClampTime(status.atime);
  entry.mtime = ClampTime(status.mtime);
  entry.ctime = ClampTime(status.ctime);
  entry.name = std::move(name);
  return entry;
}

// One file argument's walk: its pattern, the paths it selects and what it had to leave out.
struct SelectedFiles {
  const FileSpec* spec;
  std::string pattern;
  std::vector<std::string> found;
  std::vector<FindProblem> unlisted;
};

// Every argument's walk, made once: the progress display's total and the packing both read it.
std::vector<SelectedFiles> SelectFiles(const CCommandOptions& options) {
  std::vector<SelectedFiles> selected;
  selected.reserve(options.fileList.size());
  for (const FileSpec& spec : options.fileList) {
    SelectedFiles files{&spec, JoinPath(spec.baseDir, spec.pattern), {}, {}};
    files.found = FindFiles(files.pattern, &files.unlisted);
    selected.push_back(std::move(files));
  }
  return selected;
}

// The bytes the file arguments select, for the progress display's total, without the walk's
// failures (those come when the command meets them). Only regular files carry data.
uint64_t SelectedBytes(const std::vector<SelectedFiles>& selected) {
  uint64_t total = 0;
  for (const SelectedFiles& files : selected) {
    for (const std::string& path : files.found) {
      platform::FileStatus status;
      if (platform::GetFileStatus(path, status) &&
          (status.mode & FileTypeMask) == RegularFileType) {
        total += status.size;
      }
    }
  }
  return total;
}

void PackFiles(const CCommandOptions& options, IProgressSink* progress) {
  // The command's type code names the container and compression; a code that names none cannot
  // be written.
  const std::optional<ArchiveFormat> format = FormatOfType(options.compressionType);
  // The kinds kelpa only reads are refused, by name, before the archive file is created or
  // emptied.
  if (format && !CanWriteCompression(format->compression)) {
    switch (format->compression) {
      case CompressionCode::Lzw: throw CKelpaException(msg::CompressNotWritten, ErrArchiveOpen);
      case CompressionCode::Lzma: throw CKelpaException(msg::LzmaNotWritten, ErrArchiveOpen);
      case CompressionCode::Lzip: throw CKelpaException(msg::LzipNotWritten, ErrArchiveOpen);
      case CompressionCode::Lz4: throw CKelpaException(msg::Lz4NotWritten, ErrArchiveOpen);
      default: break;
    }
  }
  CArchive archive;
  if (!format ||
      !archive.open(options.archiveName, format->container, WriteOptions(options, format->compression))) {
    throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
  }
  const CSelfFilter self(options.archiveName);
  // Declared after the archive, so that it ends the archive before the archive goes.
  CTarWriter writer(archive);
  writer.paxPathRecords = options.utf8;
  CFirstProblem problem;
  const std::vector<SelectedFiles> selected = SelectFiles(options);
  JobProgress job;
  std::string entryName;
  if (progress) {
    job.total = SelectedBytes(selected);
    writer.onData = [&](uint64_t bytes) {
      job.done += bytes;
      job.entry = entryName.c_str();
      return progress->advance(job);
    };
  }

  int count = 0;
  for (const SelectedFiles& files : selected) {
    const FileSpec& spec = *files.spec;
    for (const FindProblem& p : files.unlisted) NoteFind(problem, p);
    if (files.found.empty() && files.unlisted.empty() && !ContainsStar(files.pattern)) {
      throw CKelpaException(msg::CantFindFilePrefix + files.pattern + "]", ErrNoFileToArchive);
    }
    for (const std::string& path : files.found) {
      platform::FileStatus status;
      if (!platform::GetFileStatus(path, status)) {
        problem.note(msg::FileReadPrefix, path, ErrFileRead);
        continue;
      }
      if (self.isArchive(path, status)) continue;
      if (status.size > LargestEntrySize) {
        throw CKelpaException(msg::FileTooLargePrefix + path + "]", ErrFileRead);
      }
      // A regular file is opened before its header is written: one that cannot be read is
      // left out, not stored as zeros. Other kinds (a FIFO would block here) have no data.
      SourceFile source;
      const bool regular = (status.mode & FileTypeMask) == RegularFileType;
      if (regular) {
        source.fd = platform::OpenReadDescriptor(path);
        if (source.fd < 0) {
          problem.note(msg::FileReadPrefix, path, ErrFileRead);
          continue;
        }
      }
      CEntryHeader entry = HeaderFor(status, StoredName(path, spec.pattern, spec.baseDir,
                                                        options.useDirectory, status.isDirectory));
      // No data follows the header of any other kind, so none may be announced.
      if (!regular) entry.size = 0;
      if (progress) {
        entryName = entry.name;
        job.entry = entryName.c_str();
        if (progress->advance(job)) throw CKelpaException(msg::Cancelled, ErrCancelled);
      }
      writer.writeHeader(entry);
      ++count;
      if (!regular) continue;
      switch (writer.writeFileData(source.fd)) {
        case CTarWriter::FileData::Complete: break;
        case CTarWriter::FileData::ReadFailed: problem.note(msg::FileReadPrefix, path, ErrFileRead); break;
        case CTarWriter::FileData::Shrank:
        case CTarWriter::FileData::Grew: problem.note(msg::FileChangedPrefix, path, ErrFileRead); break;
      }
    }
  }
  if (count == 0 && !problem.isSet()) throw CKelpaException(msg::NoFileToArchive, ErrNoFileToArchive);
  if (progress) {
    job.done = job.total;
    job.entry = "";
    progress->advance(job);
  }
  // The end blocks and whatever the stream still buffers are written here: a full disk at this
  // point is a failure like any other. On the ways out by an exception the writer's destructor
  // ends it the same way.
  if (!writer.finish()) throw CKelpaException(msg::DataWrite, ErrArchiveWrite);
  problem.throwIfSet();
}

}  // namespace

void CreateArchive(const CCommandOptions& options, IProgressSink* progress) {
  try {
    PackFiles(options, progress);
  } catch (const CKelpaException& e) {
    // A cancelled archive is not left under its name half-written; the archive and its writer
    // are closed by now.
    if (e.code == ErrCancelled) platform::RemoveFile(options.archiveName);
    throw;
  }
}
