// Windows services for the engine: the C runtime's file services with ANSI paths unchanged, or,
// while this thread's names are UTF-8, the wide services with the paths converted to UTF-16 here
// and nowhere else.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>

namespace platform {

bool IsCodePageLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

std::string NativePath(const std::string& enginePath) { return enginePath; }

namespace {

// The UTF-16 form of a UTF-8 path; false when the path is not well-formed UTF-8 (it names no
// file then, rather than one whose name a replacement character stands in).
bool ToWide(const std::string& path, std::wstring& out) {
  out.clear();
  if (path.empty()) return true;
  const int length = static_cast<int>(path.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, &out[0], n) == n;
}

// A name the wide directory search found, in UTF-8. A lone surrogate (which no UTF-8 spells)
// becomes U+FFFD, so the name cannot be opened again and the file is skipped like any other
// that vanished.
std::string ToUtf8(const wchar_t* name) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}

// Calls ansi with the path as it is, or, while names are UTF-8, wide with its UTF-16 form;
// failed when the conversion fails.
template <typename Ansi, typename Wide, typename Result>
Result WithPath(const std::string& path, Ansi ansi, Wide wide, Result failed) {
  if (!NamesAreUtf8()) return ansi(path.c_str());
  std::wstring widePath;
  if (!ToWide(path, widePath)) return failed;
  return wide(widePath.c_str());
}

int64_t UnixTime(const FILETIME& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;  // 100 ns since 1601
}

bool HasExtension(const std::string& path, const char* extension) {
  size_t n = std::strlen(extension);
  return path.size() > n && _stricmp(path.c_str() + path.size() - n, extension) == 0;
}

// The status as the C runtime derives it, from the file system's own record. Some C runtimes
// refuse a name whose last byte is 0x5C even when it is the trail byte of a double-byte
// character (they take it for a trailing separator); the file system has no such trouble.
bool StatusFromAttributes(const std::string& path, FileStatus& out) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  const bool found = WithPath(
      path, [&](const char* p) { return GetFileAttributesExA(p, GetFileExInfoStandard, &data) != 0; },
      [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data) != 0; },
      false);
  if (!found) return false;
  out.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  uint32_t mode = out.isDirectory ? (_S_IFDIR | _S_IEXEC) : _S_IFREG;
  mode |= _S_IREAD;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) mode |= _S_IWRITE;
  if (!out.isDirectory && (HasExtension(path, ".exe") || HasExtension(path, ".com") ||
                           HasExtension(path, ".bat") || HasExtension(path, ".cmd"))) {
    mode |= _S_IEXEC;
  }
  out.mode = mode | ((mode & 0700) >> 3) | ((mode & 0700) >> 6);
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.size = out.isDirectory ? 0 : size;
  out.uid = out.gid = 0;
  out.atime = UnixTime(data.ftLastAccessTime);
  out.mtime = UnixTime(data.ftLastWriteTime);
  out.ctime = UnixTime(data.ftCreationTime);
  return true;
}

}  // namespace

bool GetFileStatus(const std::string& path, FileStatus& out) {
  struct _stat64 st;
  const int result = WithPath(
      path, [&](const char* p) { return _stat64(p, &st); },
      [&](const wchar_t* p) { return _wstat64(p, &st); }, -1);
  if (result != 0) return StatusFromAttributes(path, out);
  out.isDirectory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  out.size = out.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  out.mode = static_cast<uint32_t>(st.st_mode);
  out.uid = static_cast<uint32_t>(st.st_uid);
  out.gid = static_cast<uint32_t>(st.st_gid);
  out.atime = st.st_atime;
  out.mtime = st.st_mtime;
  out.ctime = st.st_ctime;
  return true;
}

bool GetFileIdentity(const std::string& path, FileIdentity& out) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = WithPath(
      path,
      [&](const char* p) {
        return CreateFileA(p, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      },
      [&](const wchar_t* p) {
        return CreateFileW(p, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      },
      INVALID_HANDLE_VALUE);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  out.volume = info.dwVolumeSerialNumber;
  out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::strlen(mode));  // "rb", "wb": ASCII
  return WithPath(
      path, [&](const char* p) { return std::fopen(p, mode); },
      [&](const wchar_t* p) { return _wfopen(p, wideMode.c_str()); },
      static_cast<std::FILE*>(nullptr));
}

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
  return _fseeki64(file, offset, origin) == 0;
}

int64_t TellFile(std::FILE* file) { return _ftelli64(file); }

int OpenReadDescriptor(const std::string& path) {
  const int flags = _O_RDONLY | _O_BINARY;
  return WithPath(
      path, [&](const char* p) { return _open(p, flags); },
      [&](const wchar_t* p) { return _wopen(p, flags); }, -1);
}

int CreateWriteDescriptor(const std::string& path) {
  const int flags = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
  const int permission = _S_IREAD | _S_IWRITE;
  return WithPath(
      path, [&](const char* p) { return _open(p, flags, permission); },
      [&](const wchar_t* p) { return _wopen(p, flags, permission); }, -1);
}

bool SeekDescriptor(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }

int64_t ReadDescriptor(int fd, void* buffer, size_t length) {
  unsigned chunk = length > 0x40000000u ? 0x40000000u : static_cast<unsigned>(length);
  return _read(fd, buffer, chunk);
}

void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

bool MakeDirectory(const std::string& path) {
  return WithPath(
      path, [](const char* p) { return _mkdir(p) == 0; },
      [](const wchar_t* p) { return _wmkdir(p) == 0; }, false);
}

bool SetFileMode(const std::string& path, uint32_t mode) {
  const int permission = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  return WithPath(
      path, [&](const char* p) { return _chmod(p, permission) == 0; },
      [&](const wchar_t* p) { return _wchmod(p, permission) == 0; }, false);
}

bool SetFileTimes(const std::string& path, int64_t atime, int64_t mtime) {
  struct __utimbuf64 t;
  t.actime = atime;
  t.modtime = mtime;
  return WithPath(
      path, [&](const char* p) { return _utime64(p, &t) == 0; },
      [&](const wchar_t* p) { return _wutime64(p, &t) == 0; }, false);
}

bool IsPlainFileName(const std::string& component) {
  if (component.find(':') != std::string::npos) return false;
  if (component.find_first_not_of(". ") == std::string::npos &&
      component.find('.') != component.rfind('.')) {
    return false;
  }
  // A device name is one whatever extension follows it, and blanks before the extension.
  std::string stem = component.substr(0, component.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : devices) {
    if (stem == device) return false;
  }
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9') {
    return false;
  }
  return true;
}

// ---- directory search --------------------------------------------------------------------------

struct CDirectorySearch::State {
  intptr_t handle = -1;
  bool wide = false;  // started by the wide search, whose handle only the wide calls take
};

CDirectorySearch::CDirectorySearch() : state_(new State) {}

CDirectorySearch::~CDirectorySearch() {
  if (state_->handle != -1) _findclose(state_->handle);
  delete state_;
}

namespace {

void FillAttributes(unsigned attributes, DirEntry& out) {
  out.isDirectory = (attributes & _A_SUBDIR) != 0;
  // The C runtime hands on the whole attribute word: a reparse point (junction, directory link)
  // may lead back to an ancestor, so the caller does not descend into it.
  out.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void Fill(const struct _finddata64i32_t& data, DirEntry& out) {
  out.name = data.name;
  FillAttributes(data.attrib, out);
}

void Fill(const struct _wfinddata64i32_t& data, DirEntry& out) {
  out.name = ToUtf8(data.name);
  FillAttributes(data.attrib, out);
}

}  // namespace

bool CDirectorySearch::first(const std::string& pattern, DirEntry& out) {
  if (state_->handle != -1) {
    _findclose(state_->handle);
    state_->handle = -1;
  }
  state_->wide = NamesAreUtf8();
  if (state_->wide) {
    std::wstring widePattern;
    if (!ToWide(pattern, widePattern)) return false;
    struct _wfinddata64i32_t data;
    state_->handle = _wfindfirst64i32(widePattern.c_str(), &data);
    if (state_->handle == -1) return false;
    Fill(data, out);
    return true;
  }
  struct _finddata64i32_t data;
  state_->handle = _findfirst64i32(pattern.c_str(), &data);
  if (state_->handle == -1) return false;
  Fill(data, out);
  return true;
}

bool CDirectorySearch::next(DirEntry& out) {
  if (state_->handle == -1) return false;
  if (state_->wide) {
    struct _wfinddata64i32_t data;
    if (_wfindnext64i32(state_->handle, &data) != 0) return false;
    Fill(data, out);
    return true;
  }
  struct _finddata64i32_t data;
  if (_findnext64i32(state_->handle, &data) != 0) return false;
  Fill(data, out);
  return true;
}

// ---- time --------------------------------------------------------------------------------------

bool LocalTime(int64_t t, std::tm& out) {
  __time64_t tt = t;
  return _localtime64_s(&out, &tt) == 0;
}

int64_t CurrentTime() { return static_cast<int64_t>(_time64(nullptr)); }

}  // namespace platform
