// The "c" command: create the archive, pack every file the arguments select, end the archive.
#include "engine/create/create_archive.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/archive/paths.h"
#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/progress.h"
#include "engine/create/tar_writer.h"
#include "engine/streams/bzip2_stream.h"
#include "engine/streams/gzip_stream.h"
#include "platform/platform.h"

namespace {

// The size field is 32 bits and its all-ones value means "no size recorded" to the reader, so
// the largest entry is one byte short of 4 GiB.
constexpr uint64_t LargestEntrySize = 0xFFFFFFFEu;

// "wb", followed by the level digit of the command line when one was written ("wb9"): gzip and
// bzip2 compress at that level, the plain stream ignores it. Without a digit each library keeps
// its own default.
std::string WriteMode(const CCommandOptions& options) {
  std::string mode = "wb";
  const int32_t digit = options.levelDigit;
  if (digit >= 0 && digit <= 9) mode += static_cast<char>('0' + digit);
  return mode;
}

uint32_t ClampTime(int64_t t) {
  return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 0xFFFFFFFF));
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

// The first problem met while packing: create goes on with the rest and fails with it once the
// archive is finished, so that what could be packed is.
struct DeferredProblem {
  bool set = false;
  std::string message;
  int32_t code = 0;

  void note(const char* prefix, const std::string& path, int32_t errorCode = ErrFileRead) {
    if (set) return;
    set = true;
    message = prefix + path + "]";
    code = errorCode;
  }
  void note(const FindProblem& problem) {
    note(problem.kind == FindProblem::UnreadableDirectory ? msg::DirectoryReadPrefix
                                                          : msg::BackslashNamePrefix,
         problem.path);
  }
};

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
  entry.size = static_cast<uint32_t>(status.size);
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
  // There is no .Z writer: refused before the archive file is created or emptied.
  if (format && format->compression == CompressionLzw) {
    throw CKelpaException(msg::CompressNotWritten, ErrArchiveOpen);
  }
  CArchive archive;
  if (!format || !archive.open(options.archiveName, WriteMode(options).c_str(), *format)) {
    throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
  }
  if (auto* gzip = dynamic_cast<CGzipStream*>(archive.stream.get())) {
    gzip->setThreads(options.threads);
  } else if (auto* bzip2 = dynamic_cast<CBzip2Stream*>(archive.stream.get())) {
    bzip2->setThreads(options.threads);
  }
  const CSelfFilter self(options.archiveName);
  // Declared after the archive, so that it ends the archive before the archive goes.
  CTarWriter writer(archive);
  writer.paxPathRecords = options.utf8;
  DeferredProblem problem;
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
    for (const FindProblem& p : files.unlisted) problem.note(p);
    if (files.found.empty() && files.unlisted.empty() && !ContainsStar(files.pattern)) {
      throw CKelpaException(msg::CantFindFilePrefix + files.pattern + "]", ErrNoFileToArchive);
    }
    for (const std::string& path : files.found) {
      platform::FileStatus status;
      if (!platform::GetFileStatus(path, status)) {
        problem.note(msg::FileReadPrefix, path);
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
          problem.note(msg::FileReadPrefix, path);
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
        case CTarWriter::FileData::ReadFailed: problem.note(msg::FileReadPrefix, path); break;
        case CTarWriter::FileData::Shrank:
        case CTarWriter::FileData::Grew: problem.note(msg::FileChangedPrefix, path); break;
      }
    }
  }
  if (count == 0 && !problem.set) throw CKelpaException(msg::NoFileToArchive, ErrNoFileToArchive);
  if (progress) {
    job.done = job.total;
    job.entry = "";
    progress->advance(job);
  }
  // The end blocks and whatever the stream still buffers are written here: a full disk at this
  // point is a failure like any other. On the ways out by an exception the writer's destructor
  // ends it the same way.
  if (!writer.finish()) throw CKelpaException(msg::DataWrite, ErrArchiveWrite);
  if (problem.set) throw CKelpaException(problem.message, problem.code);
}

}  // namespace

void CreateArchive(const CCommandOptions& options, IProgressSink* progress) {
  try {
    PackFiles(options, progress);
  } catch (const CKelpaException& e) {
    // A cancelled archive is not left under its name half-written; the archive and its writer
    // are closed by now.
    if (e.code == ErrCancelled) std::remove(platform::NativePath(options.archiveName).c_str());
    throw;
  }
}
