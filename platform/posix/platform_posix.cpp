// POSIX services for the engine. Engine paths are Windows-style; '\' maps to '/' here.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool IsCodePageLeadByte(unsigned char) { return false; }

std::string NativePath(const std::string& enginePath) {
  std::string p = enginePath;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

bool GetFileStatus(const std::string& path, FileStatus& out) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  out.isDirectory = S_ISDIR(st.st_mode);
  out.size = out.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  out.mode = static_cast<uint32_t>(st.st_mode);
  out.uid = static_cast<uint32_t>(st.st_uid);
  out.gid = static_cast<uint32_t>(st.st_gid);
  out.atime = st.st_atime;
  out.mtime = st.st_mtime;
  out.ctime = st.st_ctime;
  out.identity.volume = static_cast<uint64_t>(st.st_dev);
  out.identity.index = static_cast<uint64_t>(st.st_ino);
  out.hasIdentity = true;
  return true;
}

bool GetFileIdentity(const std::string& path, FileIdentity& out) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(NativePath(path).c_str(), mode);
}

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

int OpenReadDescriptor(const std::string& path) {
  return ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

int CreateWriteDescriptor(const std::string& path) {
  return ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

bool SeekDescriptor(int fd, int64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t ReadDescriptor(int fd, void* buffer, size_t length) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, length);
    if (n >= 0 || errno != EINTR) return static_cast<int64_t>(n);
  }
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

bool MakeDirectory(const std::string& path) {
  return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool SetFileMode(const std::string& path, uint32_t mode) {
  return ::chmod(NativePath(path).c_str(), static_cast<mode_t>(mode & 0777)) == 0;
}

bool SetFileTimes(const std::string& path, int64_t atime, int64_t mtime) {
  struct timeval tv[2];
  tv[0].tv_sec = static_cast<time_t>(atime);
  tv[0].tv_usec = 0;
  tv[1].tv_sec = static_cast<time_t>(mtime);
  tv[1].tv_usec = 0;
  return ::utimes(NativePath(path).c_str(), tv) == 0;
}

bool IsPlainFileName(const std::string&) { return true; }

// ---- directory search --------------------------------------------------------------------------

namespace {

// '*' any run, '?' any one character (a whole UTF-8 sequence when names are UTF-8, else a
// byte), everything else exact (case included).
bool WildcardMatch(const std::string& p, const std::string& n) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starN = ni;
    } else if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ni += CharacterLength(n, ni);
    } else if (pi < p.size() && p[pi] == n[ni]) {
      ++pi;
      ++ni;
    } else if (starP != std::string::npos) {
      pi = starP;
      starN += CharacterLength(n, starN);
      ni = starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

struct CDirectorySearch::State {
  DIR* dir = nullptr;
  std::string directory;  // native, with a trailing '/' unless empty
  std::string pattern;    // last component
  bool literal = false;   // no wildcard: a single stat, no listing
  bool literalDone = false;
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
  if (state_->pattern.empty()) return false;
  if (state_->literal) {
    state_->literalDone = true;
    return Describe(state_->directory, state_->pattern.c_str(), out);
  }
  state_->dir = ::opendir(state_->directory.empty() ? "." : state_->directory.c_str());
  if (!state_->dir) return false;
  return next(out);
}

bool CDirectorySearch::next(DirEntry& out) {
  if (state_->literal || !state_->dir) return false;
  while (struct dirent* e = ::readdir(state_->dir)) {
    if (!WildcardMatch(state_->pattern, e->d_name)) continue;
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

// ---- time --------------------------------------------------------------------------------------

bool LocalTime(int64_t t, std::tm& out) {
  time_t tt = static_cast<time_t>(t);
  return ::localtime_r(&tt, &out) != nullptr;
}

int64_t CurrentTime() { return static_cast<int64_t>(::time(nullptr)); }

}  // namespace platform
