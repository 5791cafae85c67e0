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

// A destination as one key, whatever separators and "." components its name has. Made for
// every file the walk writes: the name is scanned once, by characters, without its parts.
std::string KeyOf(const std::string& base, const std::string& name) {
  std::string key;
  key.reserve(base.size() + name.size() + 2);
  key = base;
  key += '\0';
  size_t start = 0;
  for (size_t i = 0;; i += platform::CharacterLength(name, i)) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    const size_t length = i - start;
    if (length > 0 && !(length == 1 && name[start] == '.')) key.append(name, start, length) += '/';
    if (i >= name.size()) break;
    start = i + 1;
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

COwners::COwners(const CCommandOptions& options, bool ownersRecorded)
    : give_(ownersRecorded && platform::IsSuperuser()), numeric_(options.numericOwner) {}

uint32_t COwners::idOf(std::map<std::string, std::optional<uint32_t>>& known, const std::string& name,
                       uint32_t number, bool (*find)(const std::string&, uint32_t&)) {
  if (numeric_ || name.empty()) return number;
  auto it = known.find(name);
  if (it == known.end()) {
    uint32_t id = 0;
    it = known.emplace(name, find(name, id) ? std::optional<uint32_t>(id) : std::nullopt).first;
  }
  return it->second ? *it->second : number;
}

const platform::Owner* COwners::of(const CEntryHeader& entry) {
  if (!give_) return nullptr;
  owner_.uid = idOf(users_, entry.userName, entry.uid, platform::UserId);
  owner_.gid = idOf(groups_, entry.groupName, entry.gid, platform::GroupId);
  return &owner_;
}

namespace {

std::optional<platform::Owner> Kept(const platform::Owner* owner) {
  return owner ? std::optional<platform::Owner>(*owner) : std::nullopt;
}

const platform::Owner* Given(const std::optional<platform::Owner>& owner) { return owner ? &*owner : nullptr; }

}  // namespace

bool CExtractWalk::skipData(CArchive& archive, const CEntryHeader& h) { return meter_.skip(archive, h.name); }

void CExtractWalk::wrote(const Destination& d) {
  // Most archives hold no link that waits: no key is made for every file then.
  if (linkAt_.empty() && hardLinkAt_.empty()) return;
  const std::string key = KeyOf(d.base, d.name);
  // A later entry took the name: the archive's own order decides, as it would without delay.
  auto link = linkAt_.find(key);
  if (link != linkAt_.end()) {
    links_[link->second].pending = false;
    linkAt_.erase(link);
  }
  auto hard = hardLinkAt_.find(key);
  if (hard != hardLinkAt_.end()) {
    hardLinks_[hard->second].pending = false;
    hardLinkAt_.erase(hard);
  }
}

// Only the deepest folder of each name is kept: every folder above it was made too, and is found
// as a prefix of it (isFolderMade). Keeping every prefix would cost the square of a name's depth.
// The files of one folder come one after another: the folder is looked up once for all of them.
void CExtractWalk::rememberFolders(const std::string& name, bool isFolder) {
  std::string folder = isFolder ? name : DirectoryPart(name);
  if (!isFolder && folder == lastFolder_) return;
  std::string key = KeyOf(std::string(), folder).substr(1);
  if (!key.empty()) folderNames_.insert(std::move(key));
  if (!isFolder) lastFolder_ = std::move(folder);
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
  const platform::Timestamp now(platform::CurrentTime());
  DelayedDirectory delayed{d,  KeyOf(d.base, d.name).size(), platform::ExtractedPermissions(h.mode, true),
                           TimeOr(h.atime, now), TimeOr(h.mtime, now), {}, false, Kept(owners_.of(h))};
  delayed.identityKnown = platform::IdentityBelow(d.base, d.name, delayed.identity);
  directories_.push_back(delayed);
  return true;
}

// A hard link: to what stands at the target name below the link's own base, the entry this
// walk extracted there or one that was there before. The target passes the rules of entry
// names. A target that is a symbolic link of this walk is still its placeholder: the hard link
// waits for the link.
bool CExtractWalk::hardLink(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  if (!skipped(archive, h)) return false;
  // The target is stripped as every name is; one that nothing is left of names no file.
  const std::string stripped = StrippedName(options_, h.linkTarget);
  Destination target;
  target.base = d.base;
  target.name = stripped.empty() ? std::string() : ExtractName(stripped, options_.useDirectory);
  if (!target.name.empty()) {
    auto link = linkAt_.find(KeyOf(target.base, target.name));
    if (link != linkAt_.end()) {
      wrote(d);
      hardLinkAt_[KeyOf(d.base, d.name)] = hardLinks_.size();
      hardLinks_.push_back(DelayedHardLink{d, link->second, h.name, true});
      return true;
    }
  }
  CopyResult result = CopyResult::NotCreated;
  if (!target.name.empty()) {
    result = FromPlacing(platform::MakeHardLinkBelow(d.base, target.name, d.name), CopyResult::NotCreated);
  }
  made(result, h, d);
  return true;
}

// Until the walk is over the link's name holds an empty file, which stays where the system
// makes no links.
bool CExtractWalk::symbolicLink(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  if (!skipped(archive, h)) return false;
  platform::COutputFile file;
  // The placeholder is the owner's alone: it stands for a link, and nothing may use it as a file.
  CEntryHeader placeholder = h;
  placeholder.mode = 0600;
  CopyResult result = CreateEntryFile(archive, placeholder, d, file);
  const platform::Timestamp now(platform::CurrentTime());
  const platform::Timestamp mtime = TimeOr(h.mtime, now);
  if (result == CopyResult::Done && !file.finish(TimeOr(h.atime, now), mtime)) result = CopyResult::WriteFailed;
  made(result, h, d);
  if (result != CopyResult::Done) return true;
  DelayedLink link{d, h.linkTarget, mtime, h.name, {}, true, Kept(owners_.of(h))};
  if (!platform::IdentityBelow(d.base, d.name, link.placeholder)) {
    // Without the placeholder's identity the link could replace anything: it is not made.
    NoteCopy(problem_, CopyResult::NotCreated, h.name);
    return true;
  }
  linkAt_[KeyOf(d.base, d.name)] = links_.size();
  links_.push_back(std::move(link));
  return true;
}

// A FIFO or a device file, made as what it is. Only the superuser may make a device: for anyone
// else the entry is passed over and reported.
bool CExtractWalk::special(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  if (!skipped(archive, h)) return false;
  const bool device = h.kind != EntryKind::fifo;
  if (device && !platform::IsSuperuser()) {
    problem_.note(msg::DeviceNotMadePrefix, h.name, ErrArchiveWrite);
    return true;
  }
  const platform::SpecialFile kind = !device ? platform::SpecialFile::fifo
                                     : h.kind == EntryKind::characterDevice ? platform::SpecialFile::characterDevice
                                                                             : platform::SpecialFile::blockDevice;
  const platform::Timestamp now(platform::CurrentTime());
  const CopyResult result = FromPlacing(
      platform::MakeSpecialFileBelow(d.base, d.name, kind, h.devMajor, h.devMinor,
                                     platform::ExtractedPermissions(h.mode, true), TimeOr(h.atime, now),
                                     TimeOr(h.mtime, now), owners_.of(h)),
      CopyResult::NotCreated);
  made(result, h, d);
  return true;
}

void CExtractWalk::file(CArchive& archive, const CEntryHeader& h, const Destination& d) {
  CopyResult result = CopyEntry(options_, context_, archive, h, d, &meter_, owners_.of(h));
  made(result, h, d);
}

void CExtractWalk::makeLinks() {
  for (DelayedLink& link : links_) {
    if (!link.pending) continue;
    std::string resolved = ResolveTarget(link.destination.name, link.target);
    // ResolveTarget's result is already in the form of a folder key.
    bool toDirectory = !resolved.empty() && isFolderMade(resolved);
    link.placed = platform::MakeSymbolicLinkBelow(link.destination.base, link.destination.name, link.target,
                                                  toDirectory, link.mtime, &link.placeholder, Given(link.owner));
    // Where the system makes no links, the empty file stays and that is no failure. A link the
    // system refuses is reported, and so is one whose placeholder something else replaced
    // during the walk (which is left alone).
    switch (link.placed) {
      case platform::PlaceResult::Done:
      case platform::PlaceResult::Unsupported: break;
      case platform::PlaceResult::LinkInPath: NoteCopy(problem_, CopyResult::LinkInPath, link.entryName); break;
      case platform::PlaceResult::Failed:
      case platform::PlaceResult::Changed: NoteCopy(problem_, CopyResult::NotCreated, link.entryName); break;
    }
  }
  for (const DelayedHardLink& hard : hardLinks_) {
    if (hard.pending) makeHardLinkToLink(hard);
  }
}

// A second name of a symbolic link the walk made: the link itself where the system links links
// (POSIX), else a link of its own to the same target. Where the system makes no links at all,
// the second name of the placeholder that stands for it.
void CExtractWalk::makeHardLinkToLink(const DelayedHardLink& hard) {
  const DelayedLink& link = links_[hard.link];
  const Destination& d = hard.destination;
  platform::PlaceResult placed = platform::PlaceResult::Failed;
  if (link.pending && link.placed == platform::PlaceResult::Unsupported) {
    placed = platform::MakeHardLinkBelow(d.base, link.destination.name, d.name, &link.placeholder);
  } else if (link.pending && link.placed == platform::PlaceResult::Done) {
    platform::FileIdentity identity;
    if (platform::IdentityBelow(link.destination.base, link.destination.name, identity)) {
      placed = platform::MakeHardLinkBelow(d.base, link.destination.name, d.name, &identity);
    }
  } else if (link.pending) {
    // The link itself was not made (and is reported): neither is its second name.
    NoteCopy(problem_, CopyResult::NotCreated, hard.entryName);
    return;
  }
  if (placed != platform::PlaceResult::Done && placed != platform::PlaceResult::LinkInPath) {
    std::string resolved = ResolveTarget(d.name, link.target);
    const bool toDirectory = !resolved.empty() && isFolderMade(resolved);
    placed = platform::MakeSymbolicLinkBelow(d.base, d.name, link.target, toDirectory, link.mtime, nullptr,
                                             Given(link.owner));
  }
  if (placed == platform::PlaceResult::LinkInPath) NoteCopy(problem_, CopyResult::LinkInPath, hard.entryName);
  else if (placed != platform::PlaceResult::Done && placed != platform::PlaceResult::Unsupported)
    NoteCopy(problem_, CopyResult::NotCreated, hard.entryName);
}

void CExtractWalk::finish() {
  makeLinks();
  links_.clear();
  linkAt_.clear();
  hardLinks_.clear();
  hardLinkAt_.clear();
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const DelayedDirectory& a, const DelayedDirectory& b) { return a.depth > b.depth; });
  for (const DelayedDirectory& d : directories_) {
    // A folder that is no longer the one the walk made keeps what it has.
    platform::SetDirectoryAttributesBelow(d.destination.base, d.destination.name, d.permissions, d.atime, d.mtime,
                                          d.identityKnown ? &d.identity : nullptr, Given(d.owner));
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
    // A FIFO or device is made as what it is where the system has them; elsewhere (Windows) as
    // a file of its data (empty).
    case EntryKind::fifo:
    case EntryKind::characterDevice:
    case EntryKind::blockDevice:
      if (platform::MakesSpecialFiles() && !IsDirectoryName(h.name)) return special(archive, h, d);
      [[fallthrough]];
    case EntryKind::regular:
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
  // Many files in one folder after another: each write starts from the folders the last one
  // walked to, rather than from the base, for the walk and its fix-ups alike.
  platform::CKeptFoldersScope keptFolders;
  CExtractWalk walk(options, context, meter, !archive.isSingleFile());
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
