// POSIX services for the engine. Engine paths are Windows-style; '\' maps to '/' here.
#include "platform/platform.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

bool IsCodePageLeadByte(unsigned char) { return false; }

namespace {

// The system takes a path up to its first NUL, so a path holding one would name another file
// than every check on the whole text saw ("..\0x" is "..": a way out of the base). Nothing is
// done with such a path, whatever reached here.
bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

bool Utf8ToAnsi(const std::string& utf8, std::string& out) {
  out = utf8;
  return true;
}

std::string NativePath(const std::string& enginePath) {
  std::string p = enginePath;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::symbolicLink;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode)) return FileKind::characterDevice;
  if (S_ISBLK(mode)) return FileKind::blockDevice;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::regular;
}

void FillStatus(const struct stat& st, FileStatus& out) {
  out.isDirectory = S_ISDIR(st.st_mode);
  out.kind = KindOf(st.st_mode);
  out.size = out.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  out.mode = static_cast<uint32_t>(st.st_mode);
  out.uid = static_cast<uint32_t>(st.st_uid);
  out.gid = static_cast<uint32_t>(st.st_gid);
  out.atime = st.st_atim.tv_sec;
  out.mtime = st.st_mtim.tv_sec;
  out.ctime = st.st_ctim.tv_sec;
  out.atimeNanoseconds = static_cast<uint32_t>(st.st_atim.tv_nsec);
  out.mtimeNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  out.ctimeNanoseconds = static_cast<uint32_t>(st.st_ctim.tv_nsec);
  out.linkCount = static_cast<uint64_t>(st.st_nlink);
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  out.deviceMajor = device ? static_cast<uint32_t>(major(st.st_rdev)) : 0;
  out.deviceMinor = device ? static_cast<uint32_t>(minor(st.st_rdev)) : 0;
  out.identity.volume = static_cast<uint64_t>(st.st_dev);
  out.identity.index = static_cast<uint64_t>(st.st_ino);
  out.hasIdentity = true;
}

bool StatusAt(const std::string& path, bool followLink, FileStatus& out) {
  if (HoldsNul(path)) return false;
  struct stat st;
  const std::string native = NativePath(path);
  if ((followLink ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st)) != 0) return false;
  FillStatus(st, out);
  return true;
}

}  // namespace

bool GetFileStatus(const std::string& path, FileStatus& out) { return StatusAt(path, true, out); }

bool GetLinkStatus(const std::string& path, FileStatus& out) { return StatusAt(path, false, out); }

bool ReadSymbolicLink(const std::string& path, std::string& out) {
  if (HoldsNul(path)) return false;
  const std::string native = NativePath(path);
  // The length lstat gives may be stale (or 0 on some file systems): the buffer grows until the
  // text fits with room to spare, up to a bound no system's links reach.
  constexpr size_t Largest = 1 << 20;
  for (size_t room = 256; room <= Largest; room *= 4) {
    std::vector<char> buffer(room);
    ssize_t n = ::readlink(native.c_str(), buffer.data(), room);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < room) {
      out.assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
  }
  return false;
}

bool DataRuns(int fd, uint64_t size, std::vector<DataRun>& out) {
  out.clear();
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return false;
  struct Rewind {
    int fd;
    ~Rewind() { ::lseek(fd, 0, SEEK_SET); }
  } rewind{fd};
  const off_t end = static_cast<off_t>(size);
  bool holes = false;
  off_t at = 0;
  while (at < end) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      // No data after at: the rest is a hole. Any other answer (a system without SEEK_DATA
      // says EINVAL) leaves the file to be read whole.
      if (errno != ENXIO) return false;
      holes = true;
      break;
    }
    if (data >= end) {
      holes = true;
      break;
    }
    if (data > at) holes = true;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole <= data) return false;
    if (hole > end) hole = end;
    out.push_back(DataRun{static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data)});
    at = hole;
  }
  if (!holes) out.clear();
  return holes;
}

bool GetFileIdentity(const std::string& path, FileIdentity& out) {
  if (HoldsNul(path)) return false;
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

namespace {

// A descriptor of standard output of its own, closed on exec as every descriptor here is.
int DuplicateStandardOutput() { return ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
  if (HoldsNul(path)) return nullptr;
  if (IsStandardStreamName(path) && std::strpbrk(mode, "wa")) {
    const int fd = DuplicateStandardOutput();
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
  }
  return std::fopen(NativePath(path).c_str(), mode);
}

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

int OpenReadDescriptor(const std::string& path) {
  if (HoldsNul(path)) return -1;
  return ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

int CreateWriteDescriptor(const std::string& path) {
  if (HoldsNul(path)) return -1;
  if (IsStandardStreamName(path)) return DuplicateStandardOutput();
  // 0666 less the umask, as fopen makes a file: an archive's permissions do not depend on its
  // compression.
  return ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC,
                S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
}

bool SeekDescriptor(int fd, int64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t RegularFileLength(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t DescriptorOffset(int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR)); }

int64_t ReadDescriptor(int fd, void* buffer, size_t length) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, length);
    if (n >= 0 || errno != EINTR) return static_cast<int64_t>(n);
  }
}

bool WriteDescriptor(int fd, const void* buffer, size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool CloseDescriptor(int fd) { return fd >= 0 && ::close(fd) == 0; }

int StandardInputDescriptor() { return ::fcntl(STDIN_FILENO, F_GETFD) == -1 ? -1 : STDIN_FILENO; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardOutputIdentity(FileIdentity& out) {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool MakeDirectory(const std::string& path) {
  if (HoldsNul(path)) return false;
  return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool RemoveFile(const std::string& path) {
  if (HoldsNul(path)) return false;
  return ::unlink(NativePath(path).c_str()) == 0;
}

bool MayWrite(const std::string& path) {
  if (HoldsNul(path)) return false;
  errno = 0;
  return ::access(NativePath(path).c_str(), W_OK) == 0 || errno != EACCES;
}

// ---- owners ------------------------------------------------------------------------------------

namespace {

// Runs one of the reentrant getpw / getgr lookups with a buffer that grows while the system says
// it is too small; true when it found its entry.
template <typename Lookup>
bool WithLookupBuffer(Lookup lookup) {
  for (size_t room = 4096; room <= (size_t{1} << 20); room *= 4) {
    std::vector<char> buffer(room);
    const int error = lookup(buffer.data(), room);
    if (error != ERANGE) return error == 0;
  }
  return false;
}

// One reentrant getpw / getgr lookup: call fills a Record, take reads the entry found.
template <typename Record, typename Call, typename Take>
bool LookUp(Call call, Take take) {
  return WithLookupBuffer([&](char* buffer, size_t room) {
    Record record;
    Record* found = nullptr;
    int error = call(&record, buffer, room, &found);
    if (error == 0 && !found) return ENOENT;
    if (error == 0) take(*found);
    return error;
  });
}

}  // namespace

bool UserName(uint32_t uid, std::string& out) {
  return LookUp<struct passwd>([&](auto... a) { return ::getpwuid_r(static_cast<uid_t>(uid), a...); },
                               [&](const struct passwd& p) { out = p.pw_name; });
}

bool GroupName(uint32_t gid, std::string& out) {
  return LookUp<struct group>([&](auto... a) { return ::getgrgid_r(static_cast<gid_t>(gid), a...); },
                              [&](const struct group& g) { out = g.gr_name; });
}

bool UserId(const std::string& name, uint32_t& out) {
  if (name.empty() || HoldsNul(name)) return false;
  return LookUp<struct passwd>([&](auto... a) { return ::getpwnam_r(name.c_str(), a...); },
                               [&](const struct passwd& p) { out = static_cast<uint32_t>(p.pw_uid); });
}

bool GroupId(const std::string& name, uint32_t& out) {
  if (name.empty() || HoldsNul(name)) return false;
  return LookUp<struct group>([&](auto... a) { return ::getgrnam_r(name.c_str(), a...); },
                              [&](const struct group& g) { out = static_cast<uint32_t>(g.gr_gid); });
}

bool IsSuperuser() {
  // Asked for every file extraction makes; the tool never changes its user, so it is asked of
  // the system once.
  static const bool superuser = ::geteuid() == 0;
  return superuser;
}

// ---- extraction's writes -----------------------------------------------------------------------

namespace {

// The process's umask. It can only be read by setting it; extraction creates nothing while
// this runs, and it is read once.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

struct timespec TimeSpec(const Timestamp& t) {
  struct timespec s;
  s.tv_sec = static_cast<time_t>(t.seconds);
  s.tv_nsec = t.nanoseconds < 1000000000u ? static_cast<long>(t.nanoseconds) : 0;
  return s;
}

struct DescriptorGuard {
  int fd = -1;
  ~DescriptorGuard() {
    if (fd >= 0) ::close(fd);
  }
  void reset(int next) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
};

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return identity;
}

bool IsLinkAt(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A folder descriptor that closes with its last holder: the kept folders and the operation that
// walked to it may hold it at once, and a walk that leaves the kept chain behind must not close a
// folder that an operation still works in.
struct OpenFolder {
  explicit OpenFolder(int descriptor) : fd(descriptor) {}
  ~OpenFolder() { ::close(fd); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  const int fd;
};
using FolderHold = std::shared_ptr<const OpenFolder>;

// The folders of the last walk below one base, while a CKeptFoldersScope lives: levels[0] the
// base, levels[i] the folder that names[i - 1] led to from levels[i - 1], each opened by the walk
// itself with O_NOFOLLOW. A link planted later at one of those names cannot redirect a kept
// descriptor, which stays the folder the walk checked.
struct KeptFolders {
  std::string base;
  std::vector<std::string> names;
  std::vector<FolderHold> levels;

  // Keeps the base and the first count levels below it.
  void keep(size_t count) {
    if (names.size() > count) {
      names.resize(count);
      levels.resize(count + 1);
    }
  }
  void forget() {
    names.clear();
    levels.clear();
  }
};

// Deeper folders are walked and closed as without the scope, so that a name of thousands of
// levels holds no more descriptors than this.
constexpr size_t MaxKeptLevels = 32;

thread_local KeptFolders* keptFolders = nullptr;

// The folder a walk reached: level is its place in the kept chain, kept false for one that is not
// in it (no scope, or deeper than the chain keeps).
struct Folder {
  FolderHold hold;
  int fd = -1;
  size_t level = 0;
  bool kept = false;
  void take(FolderHold next, size_t depth, bool inChain) {
    hold = std::move(next);
    fd = hold->fd;
    level = depth;
    kept = inChain;
  }
};

// The base, opened by name: it is the user's, and may be a link. A missing one is made like any
// directory.
int OpenBase(const std::string& base) {
  int fd = ::open(base.empty() ? "." : NativePath(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || base.empty()) return fd;
  std::string native = NativePath(base);
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') ::mkdir(native.substr(0, i).c_str(), 0777);
  }
  return ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the directory of the first count components below base, one component at a time and
// never through a link, making the missing ones. On Done, dir holds its descriptor. Inside a
// CKeptFoldersScope the walk starts from the deepest kept folder on its way and keeps the
// folders it opens beyond it.
PlaceResult WalkBelow(const std::string& base, const std::vector<std::string>& parts, size_t count,
                      Folder& dir) {
  if (HoldsNul(base)) return PlaceResult::Failed;
  for (size_t i = 0; i < count; ++i) {
    if (HoldsNul(parts[i])) return PlaceResult::Failed;
  }
  KeptFolders* kept = keptFolders;
  if (kept && kept->base != base) {
    kept->forget();
    kept->base = base;
  }
  size_t i = 0;
  if (kept && !kept->levels.empty()) {
    while (i < count && i < kept->names.size() && kept->names[i] == parts[i]) ++i;
    // A walk that leaves the chain replaces the rest of it.
    if (i < count) kept->keep(i);
    dir.take(kept->levels[i], i, true);
  } else {
    const int fd = OpenBase(base);
    if (fd < 0) return PlaceResult::Failed;
    dir.take(std::make_shared<const OpenFolder>(fd), 0, kept != nullptr);
    if (kept) kept->levels.push_back(dir.hold);
  }
  for (; i < count; ++i) {
    const char* name = parts[i].c_str();
    int next = ::openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      ::mkdirat(dir.fd, name, 0777);
      next = ::openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return IsLinkAt(dir.fd, parts[i]) ? PlaceResult::LinkInPath : PlaceResult::Failed;
    const bool keeps = dir.kept && kept->names.size() == i && i < MaxKeptLevels;
    dir.take(std::make_shared<const OpenFolder>(next), i + 1, keeps);
    if (keeps) {
      kept->names.push_back(parts[i]);
      kept->levels.push_back(dir.hold);
    }
  }
  return PlaceResult::Done;
}

// Something else now stands at leaf in dir (a name removed or renamed over): a kept folder of
// that name is no longer what the name leads to, and neither is anything below it.
void Replaced(const Folder& dir, const std::string& leaf) {
  KeptFolders* kept = keptFolders;
  if (!kept || !dir.kept || dir.level >= kept->names.size() || kept->levels[dir.level] != dir.hold) return;
  if (kept->names[dir.level] == leaf) kept->keep(dir.level);
}

// True when a kept folder is no longer where its name leads (outside hands removed or moved it),
// the kept folders then forgotten. A walk without them would have made the folder anew; asked
// only when an operation failed, so that it can be tried once more from the base.
bool ForgetMovedFolders() {
  KeptFolders* kept = keptFolders;
  if (!kept || kept->levels.empty()) return false;
  struct stat held, named;
  bool moved = ::fstat(kept->levels[0]->fd, &held) != 0 ||
               ::stat(kept->base.empty() ? "." : NativePath(kept->base).c_str(), &named) != 0 ||
               !(IdentityOf(held) == IdentityOf(named));
  for (size_t i = 0; !moved && i < kept->names.size(); ++i) {
    moved = ::fstat(kept->levels[i + 1]->fd, &held) != 0 ||
            ::fstatat(kept->levels[i]->fd, kept->names[i].c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(IdentityOf(held) == IdentityOf(named));
  }
  if (moved) kept->forget();
  return moved;
}

// Runs place, and once more when it failed in a folder that outside hands removed or moved.
template <typename Place>
PlaceResult Placing(Place place) {
  PlaceResult result = place();
  if (result == PlaceResult::Failed && ForgetMovedFolders()) result = place();
  return result;
}

}  // namespace

struct CKeptFoldersScope::State {
  KeptFolders folders;
  KeptFolders* previous = nullptr;
};

CKeptFoldersScope::CKeptFoldersScope() : state_(new State) {
  state_->previous = keptFolders;
  keptFolders = &state_->folders;
}

CKeptFoldersScope::~CKeptFoldersScope() {
  keptFolders = state_->previous;
  delete state_;
}

uint32_t ExtractedPermissions(uint32_t archiveMode, bool modeRecorded) {
  if (!modeRecorded) return 0666u & ~static_cast<uint32_t>(ProcessUmask());
  if (IsSuperuser()) return archiveMode & 07777u;
  return archiveMode & 0777u & ~static_cast<uint32_t>(ProcessUmask());
}

namespace {

// The bits that set a program's user or group when it runs.
constexpr uint32_t SetIdBits = 06000u;

// Gives what fd holds its owner, then its bits: a change of owner clears setuid and setgid, and
// they stay only where the owner was given.
void GiveOwnerAndMode(int fd, uint32_t permissions, const Owner* owner) {
  const bool owned = owner && ::fchown(fd, static_cast<uid_t>(owner->uid), static_cast<gid_t>(owner->gid)) == 0;
  if (!owned) permissions &= ~SetIdBits;
  ::fchmod(fd, static_cast<mode_t>(permissions & 07777u));
}

}  // namespace

struct COutputFile::State {
  int fd = -1;
  uint32_t permissions = 0;
  bool skipped = false;   // a hole was left: the length is set when finishing
};

COutputFile::COutputFile() : state_(new State) {}

COutputFile::~COutputFile() {
  if (state_->fd >= 0) ::close(state_->fd);
  delete state_;
}

PlaceResult COutputFile::create(const std::string& base, const std::string& relative,
                                uint32_t permissions) {
  std::vector<std::string> parts = NamedComponents(relative);
  if (parts.empty()) return PlaceResult::Failed;
  if (HoldsNul(parts.back())) return PlaceResult::Failed;
  int fd = -1;
  PlaceResult placed = Placing([&] {
    Folder dir;
    PlaceResult walked = WalkBelow(base, parts, parts.size() - 1, dir);
    if (walked != PlaceResult::Done) return walked;
    const char* leaf = parts.back().c_str();
    // Owner-only until finished: a file still being written is nobody else's to read.
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = ::openat(dir.fd, leaf, Flags, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
      // What stands there is replaced, a link itself and not what it points to. A directory is
      // not: removing it would take its contents along.
      struct stat st;
      if (::fstatat(dir.fd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        return PlaceResult::Failed;
      }
      ::unlinkat(dir.fd, leaf, 0);
      Replaced(dir, parts.back());
      fd = ::openat(dir.fd, leaf, Flags, S_IRUSR | S_IWUSR);
    }
    return fd < 0 ? PlaceResult::Failed : PlaceResult::Done;
  });
  if (placed != PlaceResult::Done) return placed;
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = fd;
  state_->permissions = permissions;
  return PlaceResult::Done;
}

bool COutputFile::write(const void* data, size_t length) {
  return state_->fd >= 0 && WriteDescriptor(state_->fd, data, length);
}

bool COutputFile::skip(uint64_t length) {
  if (state_->fd < 0 || length > static_cast<uint64_t>(INT64_MAX)) return false;
  if (::lseek(state_->fd, static_cast<off_t>(length), SEEK_CUR) < 0) return false;
  state_->skipped = true;
  return true;
}

bool COutputFile::finish(const Timestamp& atime, const Timestamp& mtime, const Owner* owner) {
  if (state_->fd < 0) return false;
  if (state_->skipped) {
    off_t end = ::lseek(state_->fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(state_->fd, end) != 0) return false;
  }
  GiveOwnerAndMode(state_->fd, state_->permissions, owner);
  struct timespec times[2] = {TimeSpec(atime), TimeSpec(mtime)};
  ::futimens(state_->fd, times);
  int fd = state_->fd;
  state_->fd = -1;
  return ::close(fd) == 0;
}

PlaceResult MakeDirectoryBelow(const std::string& base, const std::string& relative) {
  std::vector<std::string> parts = NamedComponents(relative);
  return Placing([&] {
    Folder dir;
    return WalkBelow(base, parts, parts.size(), dir);
  });
}

namespace {

// Opens the directory of relative's last component, never through a link, and clears the way
// at that component: whatever stands there that is not a directory is removed.
PlaceResult OpenParentAndClear(const std::string& base, const std::string& relative, Folder& dir,
                               std::string& leaf) {
  std::vector<std::string> parts = NamedComponents(relative);
  if (parts.empty() || HoldsNul(parts.back())) return PlaceResult::Failed;
  PlaceResult walked = WalkBelow(base, parts, parts.size() - 1, dir);
  if (walked != PlaceResult::Done) return walked;
  leaf = parts.back();
  struct stat st;
  if (::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return PlaceResult::Failed;
    ::unlinkat(dir.fd, leaf.c_str(), 0);
    Replaced(dir, leaf);
  }
  return PlaceResult::Done;
}

// A copy of the file open at source into a new file leaf of dirFd, with its mode and times.
bool CopyInto(int source, int dirFd, const std::string& leaf) {
  struct stat st;
  if (::fstat(source, &st) != 0) return false;
  DescriptorGuard out;
  out.reset(::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (out.fd < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteDescriptor(out.fd, buffer, static_cast<size_t>(n))) return false;
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd, times);
  ::fchmod(out.fd, st.st_mode & 0777);
  int fd = out.fd;
  out.fd = -1;
  return ::close(fd) == 0;
}

}  // namespace

PlaceResult SetDirectoryAttributesBelow(const std::string& base, const std::string& relative,
                                        uint32_t permissions, const Timestamp& atime, const Timestamp& mtime,
                                        const FileIdentity* standing, const Owner* owner) {
  std::vector<std::string> parts = NamedComponents(relative);
  return Placing([&] {
    Folder dir;
    PlaceResult walked = WalkBelow(base, parts, parts.size(), dir);
    if (walked != PlaceResult::Done) return walked;
    // Asked of the descriptor that will be changed, so that nothing can be swapped in between.
    struct stat st;
    if (standing && (::fstat(dir.fd, &st) != 0 || !(IdentityOf(st) == *standing))) return PlaceResult::Changed;
    GiveOwnerAndMode(dir.fd, permissions, owner);
    struct timespec times[2] = {TimeSpec(atime), TimeSpec(mtime)};
    return ::futimens(dir.fd, times) == 0 ? PlaceResult::Done : PlaceResult::Failed;
  });
}

namespace {

PlaceResult HardLinkBelow(const std::string& base, const std::vector<std::string>& targetParts,
                          const std::string& relative, const FileIdentity* expected) {
  // The target's folder is held while the link's is walked: both may be kept folders, and the
  // second walk may leave the first behind in the kept chain.
  Folder targetDir;
  PlaceResult walked = WalkBelow(base, targetParts, targetParts.size() - 1, targetDir);
  if (walked != PlaceResult::Done) return walked;
  const char* targetLeaf = targetParts.back().c_str();
  // Looked at, never opened: opening a FIFO waits for its other end, a device acts.
  struct stat st;
  if (::fstatat(targetDir.fd, targetLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
    return PlaceResult::Failed;
  }
  if (expected && !(IdentityOf(st) == *expected)) return PlaceResult::Changed;
  // Already a name of the same file (a cpio group linked again): nothing to do.
  std::vector<std::string> parts = NamedComponents(relative);
  if (!parts.empty()) {
    Folder probe;
    if (WalkBelow(base, parts, parts.size() - 1, probe) == PlaceResult::Done) {
      struct stat existing;
      if (::fstatat(probe.fd, parts.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
          existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
        return PlaceResult::Done;
      }
    }
  }
  Folder dir;
  std::string leaf;
  PlaceResult cleared = OpenParentAndClear(base, relative, dir, leaf);
  if (cleared != PlaceResult::Done) return cleared;
  // linkat without AT_SYMLINK_FOLLOW names the target itself: a link stays a link.
  if (::linkat(targetDir.fd, targetLeaf, dir.fd, leaf.c_str(), 0) == 0) {
    struct stat made;
    // What was linked must be what was looked at; something swapped in meanwhile is taken back.
    if (::fstatat(dir.fd, leaf.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && made.st_dev == st.st_dev &&
        made.st_ino == st.st_ino) {
      return PlaceResult::Done;
    }
    ::unlinkat(dir.fd, leaf.c_str(), 0);
    Replaced(dir, leaf);
    return PlaceResult::Changed;
  }
  // A file system without hard links gets a copy, of a regular file only.
  if (!S_ISREG(st.st_mode)) return PlaceResult::Failed;
  DescriptorGuard source;
  source.reset(::openat(targetDir.fd, targetLeaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened;
  if (source.fd < 0 || ::fstat(source.fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      !(IdentityOf(opened) == IdentityOf(st))) {
    return PlaceResult::Failed;
  }
  return CopyInto(source.fd, dir.fd, leaf) ? PlaceResult::Done : PlaceResult::Failed;
}

}  // namespace

PlaceResult MakeHardLinkBelow(const std::string& base, const std::string& target, const std::string& relative,
                              const FileIdentity* expected) {
  std::vector<std::string> targetParts = NamedComponents(target);
  if (targetParts.empty() || HoldsNul(target) || HoldsNul(relative)) return PlaceResult::Failed;
  if (targetParts == NamedComponents(relative)) return PlaceResult::Done;  // a name linked to itself
  return Placing([&] { return HardLinkBelow(base, targetParts, relative, expected); });
}

namespace {

PlaceResult SymbolicLinkBelow(const std::string& base, const std::vector<std::string>& parts,
                              const std::string& target, const Timestamp& mtime, const FileIdentity* standing,
                              const Owner* owner) {
  Folder dir;
  PlaceResult walked = WalkBelow(base, parts, parts.size() - 1, dir);
  if (walked != PlaceResult::Done) return walked;
  const std::string& leaf = parts.back();
  struct stat st;
  const bool present = ::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // Looked at in the directory the rename acts in, just before it.
  if (standing && (!present || !(IdentityOf(st) == *standing))) return PlaceResult::Changed;
  if (present && S_ISDIR(st.st_mode)) return PlaceResult::Failed;
  // Made beside its place and renamed over it, so that what stands there stays when the link
  // cannot be made, and the name is never missing.
  static unsigned counter = 0;
  const std::string temporary = "." + leaf.substr(0, 64) + ".kelpa-link-" + std::to_string(::getpid()) + "-" +
                                std::to_string(++counter);
  if (::symlinkat(target.c_str(), dir.fd, temporary.c_str()) != 0) {
    // The placeholder that held the name goes with the link that cannot be made: an empty file
    // in a link's place would pass for the entry.
    if (standing && ::unlinkat(dir.fd, leaf.c_str(), 0) == 0) Replaced(dir, leaf);
    return PlaceResult::Failed;
  }
  if (::renameat(dir.fd, temporary.c_str(), dir.fd, leaf.c_str()) != 0) {
    ::unlinkat(dir.fd, temporary.c_str(), 0);
    return PlaceResult::Failed;
  }
  Replaced(dir, leaf);
  if (owner) ::fchownat(dir.fd, leaf.c_str(), static_cast<uid_t>(owner->uid), static_cast<gid_t>(owner->gid),
                        AT_SYMLINK_NOFOLLOW);
  struct timespec times[2] = {TimeSpec(mtime), TimeSpec(mtime)};
  ::utimensat(dir.fd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return PlaceResult::Done;
}

}  // namespace

PlaceResult MakeSymbolicLinkBelow(const std::string& base, const std::string& relative, const std::string& target,
                                  bool, const Timestamp& mtime, const FileIdentity* standing, const Owner* owner) {
  std::vector<std::string> parts = NamedComponents(relative);
  if (parts.empty() || HoldsNul(relative) || HoldsNul(target)) return PlaceResult::Failed;
  return Placing([&] { return SymbolicLinkBelow(base, parts, target, mtime, standing, owner); });
}

bool MakesSpecialFiles() { return true; }

PlaceResult MakeSpecialFileBelow(const std::string& base, const std::string& relative, SpecialFile kind,
                                 uint32_t deviceMajor, uint32_t deviceMinor, uint32_t permissions,
                                 const Timestamp& atime, const Timestamp& mtime, const Owner* owner) {
  const mode_t type = kind == SpecialFile::fifo ? S_IFIFO : kind == SpecialFile::characterDevice ? S_IFCHR : S_IFBLK;
  const dev_t device = kind == SpecialFile::fifo ? 0 : makedev(deviceMajor, deviceMinor);
  Folder dir;
  std::string leaf;
  PlaceResult made = Placing([&] {
    PlaceResult cleared = OpenParentAndClear(base, relative, dir, leaf);
    if (cleared != PlaceResult::Done) return cleared;
    // Owner-only until its attributes are set.
    return ::mknodat(dir.fd, leaf.c_str(), type | S_IRUSR | S_IWUSR, device) == 0 ? PlaceResult::Done
                                                                                 : PlaceResult::Failed;
  });
  if (made != PlaceResult::Done) return made;
  // A handle of the node itself (O_PATH): opened for reading or writing, a FIFO would wait for
  // its other end and a device would act.
  DescriptorGuard node;
  node.reset(::openat(dir.fd, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (node.fd < 0 || ::fstat(node.fd, &st) != 0 || (st.st_mode & S_IFMT) != type) return PlaceResult::Changed;
  const bool owned = owner && ::fchownat(node.fd, "", static_cast<uid_t>(owner->uid),
                                         static_cast<gid_t>(owner->gid), AT_EMPTY_PATH) == 0;
  if (!owned) permissions &= ~SetIdBits;
  // Mode and times go through the handle's own name in /proc, which is the node and never a
  // path looked up again.
  const std::string self = "/proc/self/fd/" + std::to_string(node.fd);
  ::chmod(self.c_str(), static_cast<mode_t>(permissions & 07777u));
  struct timespec times[2] = {TimeSpec(atime), TimeSpec(mtime)};
  ::utimensat(AT_FDCWD, self.c_str(), times, 0);
  return PlaceResult::Done;
}

bool IdentityBelow(const std::string& base, const std::string& relative, FileIdentity& out) {
  std::vector<std::string> parts = NamedComponents(relative);
  Folder dir;
  struct stat st;
  if (parts.empty()) {
    if (WalkBelow(base, parts, 0, dir) != PlaceResult::Done || ::fstat(dir.fd, &st) != 0) return false;
  } else {
    if (HoldsNul(parts.back()) || WalkBelow(base, parts, parts.size() - 1, dir) != PlaceResult::Done) return false;
    if (::fstatat(dir.fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  }
  out = IdentityOf(st);
  return true;
}

bool IsPlainFileName(const std::string&) { return true; }

// ---- directory search --------------------------------------------------------------------------

struct CDirectorySearch::State {
  DIR* dir = nullptr;
  std::string directory;  // native, with a trailing '/' unless empty
  std::string pattern;    // last component
  bool literal = false;   // no wildcard: a single stat, no listing
  bool literalDone = false;
  bool failed = false;
};

CDirectorySearch::CDirectorySearch() : state_(new State) {}

CDirectorySearch::~CDirectorySearch() {
  if (state_->dir) ::closedir(state_->dir);
  delete state_;
}

namespace {

bool Describe(const std::string& directory, const char* name, DirEntry& out) {
  std::string full = directory + name;
  struct stat lst;
  if (::lstat(full.c_str(), &lst) != 0) return false;
  out.name = name;
  out.isLink = S_ISLNK(lst.st_mode);
  if (out.isLink) {
    struct stat st;
    out.isDirectory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } else {
    out.isDirectory = S_ISDIR(lst.st_mode);
  }
  return true;
}

}  // namespace

bool CDirectorySearch::first(const std::string& pattern, DirEntry& out) {
  if (state_->dir) {
    ::closedir(state_->dir);
    state_->dir = nullptr;
  }
  state_->failed = false;
  if (HoldsNul(pattern)) return false;
  std::string native = NativePath(pattern);
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) {
    state_->directory.clear();
    state_->pattern = native;
  } else {
    state_->directory = native.substr(0, slash + 1);
    state_->pattern = native.substr(slash + 1);
  }
  if (state_->pattern == "*.*") state_->pattern = "*";
  state_->literal = state_->pattern.find_first_of("*?") == std::string::npos;
  state_->literalDone = false;
  state_->failed = false;
  if (state_->pattern.empty()) return false;
  if (state_->literal) {
    state_->literalDone = true;
    return Describe(state_->directory, state_->pattern.c_str(), out);
  }
  state_->dir = ::opendir(state_->directory.empty() ? "." : state_->directory.c_str());
  if (!state_->dir) {
    state_->failed = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  return next(out);
}

bool CDirectorySearch::failed() const { return state_->failed; }

bool CDirectorySearch::next(DirEntry& out) {
  if (state_->literal || !state_->dir) return false;
  while (struct dirent* e = ::readdir(state_->dir)) {
    if (!MatchName(state_->pattern, e->d_name)) continue;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) {
      out.name = e->d_name;
      out.isLink = false;
      out.isDirectory = e->d_type == DT_DIR;
      return true;
    }
    if (Describe(state_->directory, e->d_name, out)) return true;
  }
  return false;
}

bool IsEngineName(const std::string& name) { return name.find('\\') == std::string::npos; }

// ---- time --------------------------------------------------------------------------------------

bool LocalTime(int64_t t, std::tm& out) {
  time_t tt = static_cast<time_t>(t);
  return ::localtime_r(&tt, &out) != nullptr;
}

int64_t CurrentTime() { return static_cast<int64_t>(::time(nullptr)); }

CWorkerSignalsScope::CWorkerSignalsScope() {
  static_assert(sizeof(sigset_t) <= sizeof saved_, "a signal set fits the saved mask");
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  held_ = ::pthread_sigmask(SIG_BLOCK, &interrupt, reinterpret_cast<sigset_t*>(saved_)) == 0;
}

CWorkerSignalsScope::~CWorkerSignalsScope() {
  if (held_) ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

int ProcessorCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace platform
