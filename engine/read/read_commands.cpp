// The reading commands: extract ("x"), print ("p", extract to the output stream) and list ("l").
#include "engine/read/read_commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/archive/paths.h"
#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/progress.h"
#include "engine/archive/entry_layout.h"
#include "engine/archive/entry_reader.h"
#include "engine/archive/sparse_map.h"
#include "engine/read/extract_path.h"
#include "engine/read/progress_record.h"
#include "engine/streams/read_ahead.h"
#include "platform/platform.h"

namespace {

constexpr int CopyBufferSize = 65536;
// The archive's path in the record that frames the whole extraction keeps one byte for a NUL.
constexpr size_t FramePathWidth = 512;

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
  if (!context.progress || !archive.stream || archive.stream->compressionCode() == CompressionCode::None ||
      archive.isSingleFile()) {
    return archive.skipData();
  }
  constexpr int64_t Step = 256 << 10;
  for (int64_t rest = PaddedDataLength(entry.size, entry.dataAlign, entry.alignBase); rest > 0; rest -= Step) {
    if (!SkipForward(*archive.stream, std::min(rest, Step))) return false;
    if (meter.advance(archive, entry.name)) ThrowCancelled();
  }
  return true;
}

void OpenForReading(CArchive& archive, const std::string& path) {
  if (!archive.openForReading(path)) throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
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
      platform::ExtractedPermissions(archive.current.mode, !archive.isSingleFile());
  return FromPlacing(file.create(destination.base, destination.name, permissions),
                     CopyResult::NotCreated);
}

// A step of an entry's copy, told to both displays. A cancelled command goes at once: the rest
// of the entry is not read through.
void StepOrCancel(CCommandContext& context, const CArchive& archive, CEntryReader& reader,
                  const ProgressInfo& info, CJobMeter* meter) {
  if (Notify(context, ProgressStep, info) || (meter && meter->advance(archive, archive.current.name))) {
    reader.abandon();
    ThrowCancelled();
  }
}

// The data of an entry as it is stored, to the file or the output.
CopyResult CopyPlainData(const CCommandOptions& options, CCommandContext& context, CArchive& archive, CEntryReader& reader,
                         platform::COutputFile& file, char* buffer, ProgressInfo& info, uint64_t& written,
                         CJobMeter* meter) {
  const bool printing = options.printToOutput;
  // A container entry's data is exactly its size. A single compressed file's data is the rest
  // of its stream: its recorded size (when there is one) only shapes the chunks, and a stream
  // that ends before it is cut short.
  const uint32_t size = archive.current.size;
  const bool wholeStream = archive.isSingleFile();
  const bool sizeKnown = !(wholeStream && size == NoRecordedSize);
  for (;;) {
    int chunk = CopyBufferSize;
    if (sizeKnown && written < size) {
      chunk = static_cast<int>(std::min<uint64_t>(size - written, CopyBufferSize));
    } else if (!wholeStream) {
      break;
    }
    int got = reader.read(buffer, chunk);
    if (got < 0) return CopyResult::DataDamaged;  // the partial file stays, with no mode or times
    written += static_cast<uint64_t>(got);
    if (printing) {
      context.output.write(buffer, got);
    } else if (!file.write(buffer, static_cast<size_t>(got))) {
      return CopyResult::WriteFailed;
    }
    if (got < chunk) {
      // The data ended early.
      if (!wholeStream || (sizeKnown && written < size)) return CopyResult::DataDamaged;
      break;
    }
    info.bytesDone = static_cast<uint32_t>(written);
    StepOrCancel(context, archive, reader, info, meter);
  }

  return CopyResult::Done;
}

// A sparse file: its stored data where the map puts it, holes between (zeros when printing).
CopyResult CopySparseData(const CCommandOptions& options, CCommandContext& context, CArchive& archive, CEntryReader& reader,
                          platform::COutputFile& file, char* buffer, ProgressInfo& info, uint64_t& written,
                          CJobMeter* meter) {
  const bool printing = options.printToOutput;
  CSparseMap map{archive.current.sparseMap, archive.current.realSize};
  sparse::CLayout layout(map);
  for (sparse::CLayout::Piece piece = layout.next(); piece.length != 0; piece = layout.next()) {
    if (piece.hole && !printing) {
      if (!file.skip(piece.length)) return CopyResult::WriteFailed;
      written += piece.length;
      continue;
    }
    for (uint64_t left = piece.length; left > 0;) {
      int chunk = static_cast<int>(std::min<uint64_t>(left, CopyBufferSize));
      int got = chunk;
      if (piece.hole) {
        std::memset(buffer, 0, static_cast<size_t>(chunk));
      } else {
        got = reader.read(buffer, chunk);
        if (got <= 0) return CopyResult::DataDamaged;
      }
      if (printing) {
        context.output.write(buffer, got);
      } else if (!file.write(buffer, static_cast<size_t>(got))) {
        return CopyResult::WriteFailed;
      }
      left -= static_cast<uint64_t>(got);
      written += static_cast<uint64_t>(got);
      info.bytesDone = static_cast<uint32_t>(written);
      StepOrCancel(context, archive, reader, info, meter);
    }
  }
  return CopyResult::Done;
}

CopyResult CopyEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                     const Destination& destination, CJobMeter* meter) {
  // The record is only ever read by a progress display.
  ProgressInfo info;
  if (context.progress) FillProgressInfo(info, archive, destination.path);
  NotifyEntry(context, ProgressStart, info);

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

  uint64_t written = 0;
  CopyResult copied = archive.current.sparse
                          ? CopySparseData(options, context, archive, reader, file, buffer.get(), info, written, meter)
                          : CopyPlainData(options, context, archive, reader, file, buffer.get(), info, written, meter);
  if (copied != CopyResult::Done) return copied;

  if (!printing) {
    const int64_t now = platform::CurrentTime();
    const CEntryHeader& entry = archive.current;
    if (!file.finish(entry.atime ? entry.atime : now, entry.mtime ? entry.mtime : now)) {
      return CopyResult::WriteFailed;
    }
  }
  info.bytesDone = static_cast<uint32_t>(written);
  NotifyEntry(context, ProgressEnd, info);
  // The file keeps its bytes either way; the archive is damaged when the data does not sum to
  // the checksum it carries, or is cut short within the padding after it.
  if (!reader.finish() || !reader.checksumMatches()) return CopyResult::DataDamaged;
  return CopyResult::Done;
}

}  // namespace

bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination) {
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
  return CopyEntry(options, context, archive, d, nullptr) == CopyResult::Done;
}

namespace {

// What an entry makes on disk. Device and FIFO entries, and whatever a format does not name,
// are files made from their data (an empty file for a device).
enum class EntryKind { File, Directory, HardLink, SymbolicLink };

// The target of a cpio symbolic link is its data; real ones are path names.
constexpr uint32_t MaxLinkTargetSize = 64 * 1024;

EntryKind KindOf(const CArchive& archive, const CEntryHeader& entry) {
  if (archive.format.container == Container::Tar) {
    switch (entry.typeFlag) {
      case '1': return EntryKind::HardLink;
      case '2': return EntryKind::SymbolicLink;
      case '5':
      case 'D': return EntryKind::Directory;  // 'D': GNU's directory with a listing as its data
      default: break;
    }
  } else if (archive.format.container == Container::Cpio) {
    if ((entry.mode & FileTypeMask) == SymbolicLinkFileType) return EntryKind::SymbolicLink;
    if ((entry.mode & FileTypeMask) == DirectoryFileType) return EntryKind::Directory;
  }
  return IsDirectoryName(entry.name) ? EntryKind::Directory : EntryKind::File;
}

// A destination as one key, whatever separators and "." components its name has.
std::string KeyOf(const std::string& base, const std::string& name) {
  std::string key = base;
  key += '\0';
  for (const std::string& part : PathComponents(name)) {
    if (!part.empty() && part != ".") key += part + "/";
  }
  return key;
}

// The folder a relative link target names from the link's own folder, "." and ".." resolved;
// empty when it leaves the base.
std::string ResolveTarget(const std::string& linkName, const std::string& target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return std::string();
  std::vector<std::string> parts;
  for (const std::string& part : PathComponents(DirectoryPart(linkName) + "/" + target)) {
    if (part == "..") {
      if (parts.empty()) return std::string();
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string joined;
  for (const std::string& p : parts) joined += p + "/";
  return joined;
}

// The state of one extraction walk: what is done after it (directory modes and times, symbolic
// links), what it has written where, and the first problem met.
struct CExtractWalk {
  struct DelayedDirectory {
    Destination destination;
    size_t depth;  // the length of its key: deeper folders have longer ones
    uint32_t permissions;
    int64_t atime, mtime;
  };
  struct DelayedLink {
    Destination destination;
    std::string target;
    int64_t mtime;
    size_t entry;  // the entry that made the placeholder
    std::string entryName;
  };
  // The names of one cpio file (same device and inode): the name that has its data, and the
  // names that came before it.
  struct LinkGroup {
    Destination holder;
    std::vector<Destination> waiting;
  };

  const CCommandOptions& options;
  CCommandContext& context;
  CJobMeter& meter;
  DeferredError failure;
  size_t entry = 0;
  std::vector<DelayedDirectory> directories;
  std::vector<DelayedLink> links;
  std::map<std::string, size_t> lastWriter;          // destination key -> entry number
  std::map<std::string, Destination> extractedFiles;  // name rule applied -> where it went
  std::set<std::string> folderNames;                  // relative folder names made in the walk
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, LinkGroup> groups;

  CExtractWalk(const CCommandOptions& o, CCommandContext& c, CJobMeter& m) : options(o), context(c), meter(m) {}

  // Every skip of the walk looks at the display as it goes.
  bool skipData(CArchive& archive) { return SkipEntryData(context, archive, meter); }

  void wrote(const Destination& d) { lastWriter[KeyOf(d.base, d.name)] = entry; }

  void rememberFolders(const std::string& name, bool isFolder) {
    std::string key = KeyOf(std::string(), isFolder ? name : DirectoryPart(name)).substr(1);
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      folderNames.insert(key.substr(0, slash + 1));
    }
  }

  void entryDone(CopyResult result, const CEntryHeader& header, const Destination& d) {
    failure.note(result, header.name);
    if (result == CopyResult::Done) {
      wrote(d);
      rememberFolders(d.name, false);
    }
  }

  void directory(CArchive& archive, const Destination& d) {
    skipData(archive);
    CopyResult made = MakeEntryDirectory(d);
    failure.note(made, archive.current.name);
    if (made != CopyResult::Done) return;
    wrote(d);
    rememberFolders(d.name, true);
    const CEntryHeader& h = archive.current;
    const int64_t now = platform::CurrentTime();
    directories.push_back(DelayedDirectory{d, KeyOf(d.base, d.name).size(), platform::ExtractedPermissions(h.mode, true),
                                           h.atime ? h.atime : now, h.mtime ? h.mtime : now});
  }

  // A hard link: to the file this walk extracted under the target name, else to one already
  // below the base. The target passes the rules of entry names.
  void hardLink(CArchive& archive, const Destination& d) {
    const CEntryHeader h = archive.current;
    skipData(archive);
    std::string targetName = ExtractName(h.linkName, options.useDirectory);
    Destination target;
    auto found = extractedFiles.find(KeyOf(std::string(), targetName));
    if (found != extractedFiles.end() && found->second.base == d.base) {
      target = found->second;
    } else {
      target.base = d.base;
      target.name = targetName;
    }
    CopyResult result = CopyResult::NotCreated;
    if (!target.name.empty()) result = FromPlacing(platform::MakeHardLinkBelow(d.base, target.name, d.name), CopyResult::NotCreated);
    entryDone(result, h, d);
  }

  // A symbolic link is made after the walk, once every file is in place, so that no entry can be
  // written through a link the archive made. Until then its name holds an empty file, which
  // stays where the system refuses links.
  void symbolicLink(CArchive& archive, const Destination& d) {
    const CEntryHeader h = archive.current;
    std::string target = h.linkName;
    if (archive.format.container == Container::Tar) {
      skipData(archive);
    } else if (!ReadLinkTarget(archive, target)) {
      return;
    }
    platform::COutputFile file;
    CopyResult result = CreateEntryFile(archive, d, file);
    const int64_t now = platform::CurrentTime();
    const int64_t mtime = h.mtime ? h.mtime : now;
    if (result == CopyResult::Done && !file.finish(h.atime ? h.atime : now, mtime)) result = CopyResult::WriteFailed;
    entryDone(result, h, d);
    if (result == CopyResult::Done) links.push_back(DelayedLink{d, target, mtime, entry, h.name});
  }

  // The target of a cpio link, which is its data. False (and noted) when it cannot be had.
  bool ReadLinkTarget(CArchive& archive, std::string& target) {
    const uint32_t size = archive.current.size;
    if (size > MaxLinkTargetSize) {
      skipData(archive);
      failure.note(CopyResult::NotCreated, archive.current.name);
      return false;
    }
    CEntryReader reader;
    reader.init(archive);
    target.assign(size, '\0');
    int got = target.empty() ? 0 : reader.read(&target[0], static_cast<int>(target.size()));
    reader.finish();
    if (got != static_cast<int>(target.size())) {
      failure.note(CopyResult::DataDamaged, archive.current.name);
      return false;
    }
    return true;
  }

  void file(CArchive& archive, const Destination& d) {
    const CEntryHeader& h = archive.current;
    const bool grouped = archive.format.container == Container::Cpio && h.linkCount > 1 && (h.mode & FileTypeMask) == RegularFileType;
    const CEntryHeader header = h;
    CopyResult result = CopyEntry(options, context, archive, d, &meter);
    entryDone(result, header, d);
    if (result != CopyResult::Done) return;
    extractedFiles[KeyOf(std::string(), d.name)] = d;
    if (grouped) linkGroup(header, d);
  }

  // cpio writes every name of a hard-linked file; GNU cpio's newc puts the data with the last
  // one and none with the others. The names before the data are empty files until it arrives;
  // then they all become links to the name that holds it.
  void linkGroup(const CEntryHeader& h, const Destination& d) {
    LinkGroup& group = groups[std::make_tuple(h.devMajor, h.devMinor, h.inode)];
    if (h.size == 0 && group.holder.empty()) {
      group.waiting.push_back(d);
      return;
    }
    if (group.holder.empty()) {
      group.holder = d;
    } else {
      group.waiting.push_back(d);
    }
    for (const Destination& name : group.waiting) {
      if (name.base != group.holder.base) continue;
      failure.note(FromPlacing(platform::MakeHardLinkBelow(name.base, group.holder.name, name.name), CopyResult::NotCreated),
                   name.name);
    }
    group.waiting.clear();
  }

  // After the walk: the links, then the folders' modes and times, deepest first, since making
  // anything inside a folder changes its time.
  void finish() {
    for (const DelayedLink& link : links) {
      if (lastWriter[KeyOf(link.destination.base, link.destination.name)] != link.entry) continue;  // a later entry took the name
      std::string resolved = ResolveTarget(link.destination.name, link.target);
      // ResolveTarget's result is already in the form of a folder key.
      bool toDirectory = !resolved.empty() && folderNames.count(resolved) != 0;
      platform::PlaceResult made = platform::MakeSymbolicLinkBelow(link.destination.base, link.destination.name,
                                                                   link.target, toDirectory, link.mtime);
      // Where the system refuses links, the empty file stays and that is no failure.
      if (made == platform::PlaceResult::LinkInPath) failure.note(CopyResult::LinkInPath, link.entryName);
    }
    std::stable_sort(directories.begin(), directories.end(),
                     [](const DelayedDirectory& a, const DelayedDirectory& b) { return a.depth > b.depth; });
    for (const DelayedDirectory& d : directories) {
      platform::SetDirectoryAttributesBelow(d.destination.base, d.destination.name, d.permissions, d.atime, d.mtime);
    }
  }

  // False when the walk cannot go on: a skip that fails is data cut short.
  bool extract(CArchive& archive, const CEntryHeader& read) {
    ++entry;
    // With UTF-8 names the pax name is taken as it was written.
    CEntryHeader utf8;
    if (options.utf8 && !read.utf8Name.empty()) {
      utf8 = read;
      utf8.name = read.utf8Name;
      utf8.nameUnwritable = false;
      archive.current.name = utf8.name;
    }
    const CEntryHeader& header = utf8.name.empty() ? read : utf8;
    if (header.nameUnwritable) {
      failure.note(msg::FileWritePrefix, header.name, ErrArchiveWrite);
      return skipped(archive, header);
    }
    Destination d = DestinationOf(options, header.name);
    if (d.empty()) return skipped(archive, header);
    if (options.printToOutput) {
      failure.note(CopyEntry(options, context, archive, d, &meter), header.name);
      return true;
    }
    switch (KindOf(archive, header)) {
      case EntryKind::Directory: directory(archive, d); break;
      case EntryKind::HardLink: hardLink(archive, d); break;
      case EntryKind::SymbolicLink: symbolicLink(archive, d); break;
      case EntryKind::File: file(archive, d); break;
    }
    return true;
  }

  bool skipped(CArchive& archive, const CEntryHeader& header) {
    if (skipData(archive)) return true;
    failure.note(msg::DamagedDataPrefix, header.name, ErrFileRead);
    return false;
  }
};

}  // namespace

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
  // The walk goes on past damaged data, entries that cannot be written and entries refused, so
  // that every entry that can be had is had, but the command does not end as a success.
  CExtractWalk walk(options, context, meter);
  for (;;) {
    bool more;
    try {
      more = archive.readHeader(entry);
      if (more && meter.advance(archive, entry.name)) ThrowCancelled();
      more = more && walk.extract(archive, entry);
    } catch (const CKelpaException& e) {
      // A damaged header or a cancel ends the walk; what it made is still finished as GNU tar
      // finishes it (links in place of their placeholders, folder modes and times), and a
      // problem met before a damaged header is still the first. A cancel is told as a cancel.
      walk.finish();
      if (e.code != ErrCancelled && walk.failure.set) {
        throw CKelpaException(walk.failure.message, walk.failure.code);
      }
      throw;
    }
    if (!more) break;
  }
  walk.finish();
  meter.finish();
  DeferredError& failure = walk.failure;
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
  // Damage fails the list as it fails an extract, once what was read is printed: an entry
  // whose data is cut short, or a stream that tells of damage only when it closes.
  while (archive.readHeader(entry)) {
    std::string line = entry.name;
    line += '\t';
    line += std::to_string(entry.contentSize());
    line += '\n';
    context.output.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!archive.skipData()) {
      throw CKelpaException(msg::DamagedDataPrefix + entry.name + "]", ErrFileRead);
    }
  }
  const bool singleFile = archive.isSingleFile();
  // A compressed stream may skip lazily (zlib does): a read after the skip makes it happen, so
  // that a single compressed file cut short or failing its check is found here as well.
  bool damaged = false;
  if (singleFile && !entry.name.empty()) {
    char probe;
    damaged = archive.stream->read(&probe, 1) < 0;
  }
  if (!archive.close() || damaged) {
    const std::string& name = singleFile && !entry.name.empty() ? entry.name : options.archiveName;
    throw CKelpaException(msg::DamagedDataPrefix + name + "]", ErrFileRead);
  }
}
