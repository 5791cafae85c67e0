// The extraction walk ("x", and "p", the same walk with the data written to the output).
#include "engine/read/extract_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/progress.h"
#include "engine/read/entry_copy.h"
#include "engine/read/extract_path.h"
#include "engine/read/progress_record.h"
#include "engine/read/read_commands.h"
#include "platform/path_text.h"

namespace {

// The archive's path in the record that frames the whole extraction keeps one byte for a NUL.
constexpr size_t FramePathWidth = 512;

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

}  // namespace

bool CExtractWalk::skipData(CArchive& archive, const CEntryHeader& h) { return meter_.skip(archive, h.name); }

void CExtractWalk::wrote(const Destination& d) {
  auto link = linkAt_.find(KeyOf(d.base, d.name));
  if (link == linkAt_.end()) return;
  // A later entry took the name: the archive's own order decides, as it would without delay.
  links_[link->second].pending = false;
  linkAt_.erase(link);
}

// Only the deepest folder of each name is kept: every folder above it was made too, and is found
// as a prefix of it (isFolderMade). Keeping every prefix would cost the square of a name's depth.
void CExtractWalk::rememberFolders(const std::string& name, bool isFolder) {
  std::string key = KeyOf(std::string(), isFolder ? name : DirectoryPart(name)).substr(1);
  if (!key.empty()) folderNames_.insert(std::move(key));
}

bool CExtractWalk::isFolderMade(const std::string& key) const {
  // The keys that begin with key sort together, right from where key itself would stand.
  auto it = folderNames_.lower_bound(key);
  return it != folderNames_.end() && it->compare(0, key.size(), key) == 0;
}

void CExtractWalk::made(CopyResult result, const CEntryHeader& h, const Destination& d) {
  NoteCopy(problem_, result, h.name);
  if (result == CopyResult::Done) {
    wrote(d);
    rememberFolders(d.name, false);
  }
}

bool CExtractWalk::directory(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  if (!skipped(archive, h)) return false;
  CopyResult result = MakeEntryDirectory(d);
  NoteCopy(problem_, result, h.name);
  if (result != CopyResult::Done) return true;
  wrote(d);
  rememberFolders(d.name, true);
  const int64_t now = platform::CurrentTime();
  DelayedDirectory delayed{d, KeyOf(d.base, d.name).size(), platform::ExtractedPermissions(h.mode, true),
                           SecondsOr(h.atime, now), SecondsOr(h.mtime, now), {}, false};
  delayed.identityKnown = platform::IdentityBelow(d.base, d.name, delayed.identity);
  directories_.push_back(delayed);
  return true;
}

// A hard link: to the file this walk extracted under the target name, else to one already
// below the base. The target passes the rules of entry names.
bool CExtractWalk::hardLink(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  if (!skipped(archive, h)) return false;
  // The target is stripped as every name is; one that nothing is left of names no file.
  const std::string stripped = StrippedName(options_, h.linkTarget);
  std::string targetName = stripped.empty() ? std::string() : ExtractName(stripped, options_.useDirectory);
  Destination target;
  auto found = extractedFiles_.find(KeyOf(std::string(), targetName));
  if (found != extractedFiles_.end() && found->second.base == d.base) {
    target = found->second;
  } else {
    target.base = d.base;
    target.name = targetName;
  }
  CopyResult result = CopyResult::NotCreated;
  if (!target.name.empty()) {
    result = FromPlacing(platform::MakeHardLinkBelow(d.base, target.name, d.name), CopyResult::NotCreated);
  }
  made(result, h, d);
  return true;
}

// Until the walk is over the link's name holds an empty file, which stays where the system
// refuses links.
bool CExtractWalk::symbolicLink(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  if (!skipped(archive, h)) return false;
  platform::COutputFile file;
  CopyResult result = CreateEntryFile(archive, h, d, file);
  const int64_t now = platform::CurrentTime();
  const int64_t mtime = SecondsOr(h.mtime, now);
  if (result == CopyResult::Done && !file.finish(SecondsOr(h.atime, now), mtime)) result = CopyResult::WriteFailed;
  made(result, h, d);
  if (result != CopyResult::Done) return true;
  DelayedLink link{d, h.linkTarget, mtime, h.name, {}, true};
  if (!platform::IdentityBelow(d.base, d.name, link.placeholder)) {
    // Without the placeholder's identity the link could replace anything: it is not made.
    NoteCopy(problem_, CopyResult::NotCreated, h.name);
    return true;
  }
  linkAt_[KeyOf(d.base, d.name)] = links_.size();
  links_.push_back(std::move(link));
  return true;
}

void CExtractWalk::file(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  CopyResult result = CopyEntry(options_, context_, archive, h, d, &meter_);
  made(result, h, d);
  if (result == CopyResult::Done) extractedFiles_[KeyOf(std::string(), d.name)] = d;
}

void CExtractWalk::finish() {
  for (const DelayedLink& link : links_) {
    if (!link.pending) continue;
    std::string resolved = ResolveTarget(link.destination.name, link.target);
    // ResolveTarget's result is already in the form of a folder key.
    bool toDirectory = !resolved.empty() && isFolderMade(resolved);
    platform::PlaceResult placed = platform::MakeSymbolicLinkBelow(
        link.destination.base, link.destination.name, link.target, toDirectory, link.mtime, &link.placeholder);
    // Where the system refuses links, the empty file stays and that is no failure. Something
    // else put at the name during the walk is left alone, and the link is reported not made.
    if (placed == platform::PlaceResult::LinkInPath) NoteCopy(problem_, CopyResult::LinkInPath, link.entryName);
    if (placed == platform::PlaceResult::Changed) NoteCopy(problem_, CopyResult::NotCreated, link.entryName);
  }
  links_.clear();
  linkAt_.clear();
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const DelayedDirectory& a, const DelayedDirectory& b) { return a.depth > b.depth; });
  for (const DelayedDirectory& d : directories_) {
    // A folder that is no longer the one the walk made keeps what it has.
    platform::SetDirectoryAttributesBelow(d.destination.base, d.destination.name, d.permissions, d.atime, d.mtime,
                                          d.identityKnown ? &d.identity : nullptr);
  }
  directories_.clear();
}

bool CExtractWalk::skipped(CArchive& archive, const CEntryHeader& h) {
  if (skipData(archive, h)) return true;
  problem_.note(msg::DamagedDataPrefix, h.name, ErrFileRead);
  return false;
}

bool CExtractWalk::keepsExisting(const CEntryHeader& h, const Destination& d) {
  if (options_.existingFiles == ExistingFiles::Replace) return false;
  // A folder entry uses the folder that stands there, as always.
  if (h.kind == EntryKind::directory || IsDirectoryName(h.name)) return false;
  platform::FileIdentity standing;
  if (!platform::IdentityBelow(d.base, d.name, standing)) return false;
  switch (options_.existingFiles) {
    case ExistingFiles::Replace: return false;
    case ExistingFiles::KeepOld: problem_.note(msg::FileKeptPrefix, h.name, ErrFileKept); return true;
    case ExistingFiles::SkipOld: return true;
    case ExistingFiles::KeepNewer: {
      platform::FileStatus status;
      if (!h.mtime || !platform::GetFileStatus(JoinPath(d.base, d.name), status)) return false;
      return status.mtime >= h.mtime->seconds;
    }
  }
  return false;
}

bool CExtractWalk::extract(CArchive& archive, const CEntryHeader& read) {
  const CEntryHeader h = WalkView(options_, read);
  if (h.nameUnwritable) {
    problem_.note(msg::FileWritePrefix, h.name, ErrArchiveWrite);
    return skipped(archive, h);
  }
  Destination d = DestinationOf(options_, selection_, h.name);
  if (d.refused) problem_.note(msg::UnsafeNamePrefix, h.name, ErrUnsafeName);
  if (d.empty()) return skipped(archive, h);
  if (options_.verbose) {
    // As tar names them: the entry's own name, on the output unless print's data is there.
    context_.namesOut(options_.printToOutput) << ShownEntryName(context_, h.name) << '\n';
  }
  if (!options_.printToOutput && keepsExisting(h, d)) return skipped(archive, h);
  if (options_.printToOutput) {
    PrintEntry(options_, context_, archive, h, d, meter_, problem_);
    return true;
  }
  switch (h.kind) {
    case EntryKind::directory: return directory(archive, h, d);
    case EntryKind::hardLink: return hardLink(archive, h, d);
    case EntryKind::symbolicLink: return symbolicLink(archive, h, d);
    // A FIFO or device is made as a file of its data (empty): no special file is made.
    case EntryKind::regular:
    case EntryKind::fifo:
    case EntryKind::characterDevice:
    case EntryKind::blockDevice:
      if (IsDirectoryName(h.name)) return directory(archive, h, d);
      file(archive, h, d);
      return true;
  }
  return true;
}

void ExtractArchive(const CCommandOptions& options, CCommandContext& context) {
  ProgressInfo frame = {};
  CopyProgressText(frame.sourcePath, FramePathWidth, options.archiveName);
  Notify(context, ProgressStart, frame);

  CArchive archive;
  OpenForReading(archive, options.archiveName);
  // Decompressing runs ahead on a thread of its own while the entries are written out.
  archive.startReadAhead();
  // Files on disk are made whole: the names of one hard-linked file come as one file and links.
  archive.resolveLinkGroups(!options.printToOutput);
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
      if (e.code != ErrCancelled) walk.problem().throwIfSet();
      throw;
    }
    if (!more) break;
  }
  walk.finish();
  meter.finish();
  ProgressInfo end = {};
  Notify(context, ProgressEnd, end);
  CloseAfterWalk(archive, walk.problem(), entry.name, options.archiveName, false);
  walk.problem().throwIfSet();
  walk.selection().throwIfUnmatched(context);
}
