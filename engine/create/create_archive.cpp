// The "c" command: create the archive, pack every file the arguments select, end the archive.
#include "engine/create/create_archive.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/common/command_options.h"
#include "engine/common/first_problem.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/name_patterns.h"
#include "engine/common/progress.h"
#include "engine/common/shown_text.h"
#include "engine/create/file_selection.h"
#include "engine/create/tar_writer.h"
#include "engine/streams/stream.h"
#include "platform/path_text.h"
#include "platform/platform.h"

namespace {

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

// The owners' names, each looked up once per id: a tree of thousands of files has a handful of
// owners, and a lookup may ask a directory service.
class COwnerNames {
public:
  const std::string& user(uint32_t uid) { return lookUp(users_, uid, platform::UserName); }
  const std::string& group(uint32_t gid) { return lookUp(groups_, gid, platform::GroupName); }

private:
  using Names = std::map<uint32_t, std::string>;
  // An id without a name here is kept as one with an empty name: the archive records the number.
  static const std::string& lookUp(Names& names, uint32_t id, bool (*find)(uint32_t, std::string&)) {
    auto known = names.find(id);
    if (known != names.end()) return known->second;
    std::string name;
    if (!find(id, name)) name.clear();
    return names.emplace(id, std::move(name)).first->second;
  }
  Names users_, groups_;
};

EntryKind KindOfFile(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::directory: return EntryKind::directory;
    case platform::FileKind::symbolicLink: return EntryKind::symbolicLink;
    case platform::FileKind::fifo: return EntryKind::fifo;
    case platform::FileKind::characterDevice: return EntryKind::characterDevice;
    case platform::FileKind::blockDevice: return EntryKind::blockDevice;
    case platform::FileKind::regular:
    case platform::FileKind::socket: break;
  }
  return EntryKind::regular;
}

// Knows the archive being written, so that it is never packed into itself (its data would grow
// while it is copied). Compared by identity: another name, a link or a different spelling of the
// path still is the same file.
class CSelfFilter {
public:
  explicit CSelfFilter(const std::string& archivePath)
      : known_(platform::IsStandardStreamName(archivePath) ? platform::StandardOutputIdentity(self_)
                                                            : platform::GetFileIdentity(archivePath, self_)) {}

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
  const char* prefix = msg::BackslashNamePrefix;
  if (found.kind == FindProblem::UnreadableDirectory) prefix = msg::DirectoryReadPrefix;
  if (found.kind == FindProblem::DirectoryLoop) prefix = msg::DirectoryLoopPrefix;
  problem.note(prefix, found.path, ErrFileRead);
}

// Closes a descriptor however the entry ends.
struct SourceFile {
  int fd = -1;
  ~SourceFile() { platform::CloseDescriptor(fd); }
};

CEntryHeader HeaderFor(const platform::FileStatus& status, std::string name, COwnerNames& owners) {
  CEntryHeader entry;
  entry.kind = KindOfFile(status.kind);
  entry.mode = status.mode;
  entry.uid = status.uid;
  entry.gid = status.gid;
  entry.userName = owners.user(status.uid);
  entry.groupName = owners.group(status.gid);
  // Only a regular file has data after its header.
  entry.size = entry.kind == EntryKind::regular ? status.size : 0;
  entry.atime = EntryTime{status.atime, status.atimeNanoseconds};
  entry.mtime = EntryTime{status.mtime, status.mtimeNanoseconds};
  entry.ctime = EntryTime{status.ctime, status.ctimeNanoseconds};
  if (entry.kind == EntryKind::characterDevice || entry.kind == EntryKind::blockDevice) {
    entry.devMajor = status.deviceMajor;
    entry.devMinor = status.deviceMinor;
  }
  entry.name = std::move(name);
  return entry;
}

// The status create stores: of the name itself, a link as a link, unless links are followed.
bool StatusOf(const std::string& path, bool followLinks, platform::FileStatus& out) {
  return followLinks ? platform::GetFileStatus(path, out) : platform::GetLinkStatus(path, out);
}

// A regular file whose holes the system reports becomes a sparse entry: the stretches of data
// are what is stored, with a map of where they belong (ending at the file's length, where it
// ends in a hole, as GNU tar writes it).
void MakeSparse(int fd, CEntryHeader& entry) {
  std::vector<platform::DataRun> runs;
  if (!platform::DataRuns(fd, entry.size, runs)) return;
  entry.sparse = true;
  entry.realSize = entry.size;
  entry.size = 0;
  for (const platform::DataRun& run : runs) {
    entry.sparseMap.push_back(SparseExtent{run.offset, run.length});
    entry.size += run.length;
  }
  if (runs.empty() || runs.back().offset + runs.back().length < entry.realSize) {
    entry.sparseMap.push_back(SparseExtent{entry.realSize, 0});
  }
}

// The first name stored of each file that has several, by its identity: its later names are
// stored as links to it.
class CHardLinks {
public:
  // The name a file of this status is stored under already; null when none is (or it has one
  // name).
  const std::string* earlier(const platform::FileStatus& status) const {
    if (!linked(status)) return nullptr;
    auto found = first_.find(Key(status));
    return found != first_.end() ? &found->second : nullptr;
  }
  // The file's data is stored under name: later names link to it.
  void stored(const platform::FileStatus& status, const std::string& name) {
    if (linked(status)) first_.emplace(Key(status), name);
  }

private:
  static bool linked(const platform::FileStatus& status) {
    return status.kind == platform::FileKind::regular && status.linkCount > 1 && status.hasIdentity;
  }
  static std::pair<uint64_t, uint64_t> Key(const platform::FileStatus& status) {
    return {status.identity.volume, status.identity.index};
  }
  std::map<std::pair<uint64_t, uint64_t>, std::string> first_;
};

// One file argument's walk: its pattern, the paths it selects and what it had to leave out.
struct SelectedFiles {
  const FileSpec* spec;
  std::string pattern;
  std::vector<std::string> found;
  std::vector<FindProblem> unlisted;
  bool excludedAny = false;  // an exclude pattern left something out: found may be empty
};

// Every argument's walk, made once: the progress display's total and the packing both read it.
// An exclude pattern is matched against the name relative to the base, as it would be stored
// with its folders, so that it means the same in create as in extract and list; a folder it
// leaves out is not entered.
std::vector<SelectedFiles> SelectFiles(const CCommandOptions& options) {
  std::vector<SelectedFiles> selected;
  selected.reserve(options.fileList.size());
  for (const FileSpec& spec : options.fileList) {
    SelectedFiles files{&spec, JoinPath(spec.baseDir, spec.pattern), {}, {}};
    LeaveOut leaveOut;
    if (!options.excludePatterns.empty()) {
      leaveOut = [&](const std::string& path) {
        const bool out = name_patterns::ExcludedByAny(
            options.excludePatterns, StoredName(path, spec.pattern, spec.baseDir, true, false));
        files.excludedAny = files.excludedAny || out;
        return out;
      };
    }
    files.found = FindFiles(files.pattern, &files.unlisted, leaveOut, options.dereference);
    selected.push_back(std::move(files));
  }
  return selected;
}

// The bytes the file arguments select, for the progress display's total, without the walk's
// failures (those come when the command meets them). Only regular files carry data.
uint64_t SelectedBytes(const std::vector<SelectedFiles>& selected, bool followLinks) {
  uint64_t total = 0;
  for (const SelectedFiles& files : selected) {
    for (const std::string& path : files.found) {
      platform::FileStatus status;
      if (StatusOf(path, followLinks, status) && status.kind == platform::FileKind::regular) {
        total += status.size;
      }
    }
  }
  return total;
}

void PackFiles(const CCommandOptions& options, CCommandContext& context) {
  IProgressSink* progress = context.progress;
  const bool toStandardOutput = platform::IsStandardStreamName(options.archiveName);
  // Archive bytes on a terminal only garble it (a forgotten f, or a forgotten redirection).
  if (toStandardOutput && platform::StandardOutputIsTerminal()) {
    throw CKelpaException(msg::ArchiveToTerminal, ErrArchiveOpen);
  }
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
  COwnerNames owners;
  CHardLinks links;
  // A bare compressed file holds the selected files' bytes and nothing else: no entry could
  // hold a link, a second name or a hole, so links are followed and every byte is written.
  const bool tarEntries = archive.writesTarEntries();
  const bool followLinks = options.dereference || !tarEntries;
  const std::vector<SelectedFiles> selected = SelectFiles(options);
  JobProgress job;
  std::string entryName;
  if (progress) {
    job.total = SelectedBytes(selected, followLinks);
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
    if (files.found.empty() && files.unlisted.empty() && !files.excludedAny && !ContainsStar(files.pattern)) {
      throw CKelpaException(msg::CantFindFilePrefix + files.pattern + "]", ErrNoFileToArchive);
    }
    for (const std::string& path : files.found) {
      platform::FileStatus status;
      if (!StatusOf(path, followLinks, status)) {
        problem.note(msg::FileReadPrefix, path, ErrFileRead);
        continue;
      }
      if (self.isArchive(path, status)) continue;
      // A socket is made by the program that listens on it; an archive has nothing to restore.
      if (status.kind == platform::FileKind::socket) {
        problem.note(msg::SocketPrefix, path, ErrFileRead);
        continue;
      }
      CEntryHeader entry = HeaderFor(status, StoredName(path, spec.pattern, spec.baseDir, options.useDirectory,
                                                        status.isDirectory),
                                     owners);
      if (entry.kind == EntryKind::symbolicLink && !platform::ReadSymbolicLink(path, entry.linkTarget)) {
        problem.note(msg::FileReadPrefix, path, ErrFileRead);
        continue;
      }
      const std::string* first = tarEntries ? links.earlier(status) : nullptr;
      if (first) {
        entry.kind = EntryKind::hardLink;
        entry.linkTarget = *first;
        entry.size = 0;
      }
      // A regular file is opened before its header is written: one that cannot be read is
      // left out, not stored as zeros. Other kinds (a FIFO would block here) have no data.
      SourceFile source;
      const bool data = entry.kind == EntryKind::regular;
      if (data) {
        source.fd = platform::OpenReadDescriptor(path);
        if (source.fd < 0) {
          problem.note(msg::FileReadPrefix, path, ErrFileRead);
          continue;
        }
        if (tarEntries) MakeSparse(source.fd, entry);
      }
      if (progress) {
        entryName = entry.name;
        job.entry = entryName.c_str();
        if (progress->advance(job)) throw CKelpaException(msg::Cancelled, ErrCancelled);
      }
      writer.writeHeader(entry);
      ++count;
      if (options.verbose) {
        context.namesOut(toStandardOutput) << ShownName(entry.name, context.escapeNames) << '\n';
      }
      if (!data) continue;
      links.stored(status, entry.name);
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

void CreateArchive(const CCommandOptions& options, CCommandContext& context) {
  try {
    PackFiles(options, context);
  } catch (const CKelpaException& e) {
    // A cancelled archive is not left under its name half-written; the archive and its writer
    // are closed by now. What went to standard output is gone already.
    if (e.code == ErrCancelled && !platform::IsStandardStreamName(options.archiveName)) {
      platform::RemoveFile(options.archiveName);
    }
    throw;
  }
}

void CreateArchive(const CCommandOptions& options, IProgressSink* progress) {
  // Names v would print have nowhere to go here.
  std::ostream nowhere(nullptr);
  CCommandContext context(nowhere);
  context.progress = progress;
  CreateArchive(options, context);
}
