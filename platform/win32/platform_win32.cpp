// Windows services for the engine: the C runtime's file services with ANSI paths unchanged, or,
// while this thread's names are UTF-8, the wide services with the paths converted to UTF-16 here
// and nowhere else.
#include "platform/platform.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>

namespace platform {

bool IsCodePageLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

bool Utf8ToAnsi(const std::string& utf8, std::string& out) {
  out.clear();
  if (utf8.empty()) return true;
  if (utf8.size() > 0x7FFFFFFF) return false;
  int n = static_cast<int>(utf8.size());
  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, &w[0], wide);
  BOOL defaulted = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, nullptr, 0, nullptr, &defaulted);
  if (bytes <= 0 || defaulted) return false;
  out.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, &out[0], bytes, nullptr, &defaulted);
  return !defaulted;
}

std::string NativePath(const std::string& enginePath) { return enginePath; }

namespace {

// The system takes a path up to its first NUL, so a path holding one would name another file
// than every check on the whole text saw ("..\0x" is ".."). Nothing is done with such a path,
// whatever reached here: every call below goes through ToWide, WideText or one of the With
// helpers, which refuse it.
bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The UTF-16 form of a UTF-8 path; false when the path is not well-formed UTF-8 (it names no
// file then, rather than one whose name a replacement character stands in).
bool ToWide(const std::string& path, std::wstring& out) {
  out.clear();
  if (HoldsNul(path)) return false;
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
  if (HoldsNul(path)) return failed;
  if (!NamesAreUtf8()) return ansi(path.c_str());
  std::wstring widePath;
  if (!ToWide(path, widePath)) return failed;
  return wide(widePath.c_str());
}

// FILETIME counts 100 ns since 1601-01-01 UTC.
constexpr int64_t SecondsFrom1601To1970 = 11644473600LL;
constexpr uint64_t TicksPerSecond = 10000000u;

Timestamp UnixTime(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return Timestamp(static_cast<int64_t>(ticks / TicksPerSecond) - SecondsFrom1601To1970,
                   static_cast<uint32_t>(ticks % TicksPerSecond) * 100u);
}

// The times of a status from the file system's own record, which holds any time from 1601 on
// to the 100 ns (the C runtime's status cannot say 1960 or 2200 under Wine).
void SetTimes(const WIN32_FILE_ATTRIBUTE_DATA& data, FileStatus& out) {
  const Timestamp access = UnixTime(data.ftLastAccessTime);
  const Timestamp modified = UnixTime(data.ftLastWriteTime);
  const Timestamp created = UnixTime(data.ftCreationTime);
  out.atime = access.seconds;
  out.atimeNanoseconds = access.nanoseconds;
  out.mtime = modified.seconds;
  out.mtimeNanoseconds = modified.nanoseconds;
  out.ctime = created.seconds;
  out.ctimeNanoseconds = created.nanoseconds;
}

bool AttributeData(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return WithPath(
      path, [&](const char* p) { return GetFileAttributesExA(p, GetFileExInfoStandard, &data) != 0; },
      [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data) != 0; },
      false);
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
  if (!AttributeData(path, data)) return false;
  out.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.kind = out.isDirectory ? FileKind::directory : FileKind::regular;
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
  SetTimes(data, out);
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
  out.kind = out.isDirectory ? FileKind::directory : FileKind::regular;
  out.size = out.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  out.mode = static_cast<uint32_t>(st.st_mode);
  out.uid = static_cast<uint32_t>(st.st_uid);
  out.gid = static_cast<uint32_t>(st.st_gid);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (AttributeData(path, data)) {
    SetTimes(data, out);
  } else {
    out.atime = st.st_atime;
    out.mtime = st.st_mtime;
    out.ctime = st.st_ctime;
  }
  return true;
}

bool GetLinkStatus(const std::string& path, FileStatus& out) { return GetFileStatus(path, out); }

bool ReadSymbolicLink(const std::string&, std::string&) { return false; }

bool DataRuns(int, uint64_t, std::vector<DataRun>& out) {
  out.clear();
  return false;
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

namespace {

// A descriptor of standard output of its own, in binary mode: an archive's bytes pass unchanged.
int DuplicateStandardOutput() {
  const int out = _fileno(stdout);
  if (out < 0) return -1;  // a process without a console or a redirection (a GUI host)
  const int fd = _dup(out);
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
  if (IsStandardStreamName(path) && std::strpbrk(mode, "wa")) {
    const int fd = DuplicateStandardOutput();
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, mode);
    if (!file) _close(fd);
    return file;
  }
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
  if (IsStandardStreamName(path)) return DuplicateStandardOutput();
  const int flags = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
  const int permission = _S_IREAD | _S_IWRITE;
  return WithPath(
      path, [&](const char* p) { return _open(p, flags, permission); },
      [&](const wchar_t* p) { return _wopen(p, flags, permission); }, -1);
}

bool SeekDescriptor(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }

int64_t RegularFileLength(int fd) {
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t DescriptorOffset(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

int64_t ReadDescriptor(int fd, void* buffer, size_t length) {
  unsigned chunk = length > 0x40000000u ? 0x40000000u : static_cast<unsigned>(length);
  return _read(fd, buffer, chunk);
}

bool WriteDescriptor(int fd, const void* buffer, size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    unsigned chunk = length > 0x40000000u ? 0x40000000u : static_cast<unsigned>(length);
    int n = _write(fd, p, chunk);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool CloseDescriptor(int fd) { return fd >= 0 && _close(fd) == 0; }

int StandardInputDescriptor() {
  const int in = _fileno(stdin);
  if (in < 0) return -1;
  _setmode(in, _O_BINARY);
  return in;
}

bool StandardOutputIsTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // A character device is also the NUL device; only a console answers its mode.
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
         GetConsoleMode(out, &mode) != 0;
}

bool StandardOutputIdentity(FileIdentity& out) {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  out.volume = info.dwVolumeSerialNumber;
  out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool MakeDirectory(const std::string& path) {
  return WithPath(
      path, [](const char* p) { return _mkdir(p) == 0; },
      [](const wchar_t* p) { return _wmkdir(p) == 0; }, false);
}

bool RemoveFile(const std::string& path) {
  return WithPath(
      path, [](const char* p) { return DeleteFileA(p) != 0; },
      [](const wchar_t* p) { return DeleteFileW(p) != 0; }, false);
}

bool UserName(uint32_t, std::string&) { return false; }
bool GroupName(uint32_t, std::string&) { return false; }
bool UserId(const std::string&, uint32_t&) { return false; }
bool GroupId(const std::string&, uint32_t&) { return false; }
bool IsSuperuser() { return false; }

bool MayWrite(const std::string& path) {
  constexpr int WriteAccess = 2;
  errno = 0;
  const bool allowed = WithPath(
      path, [](const char* p) { return _access(p, WriteAccess) == 0; },
      [](const wchar_t* p) { return _waccess(p, WriteAccess) == 0; }, false);
  return allowed || errno != EACCES;
}

// ---- extraction's writes -----------------------------------------------------------------------

namespace {

// The kernel's calls of the safe writes, with the path as this thread's names spell it.
DWORD Attributes(const std::string& path) {
  return WithPath(
      path, [](const char* p) { return GetFileAttributesA(p); },
      [](const wchar_t* p) { return GetFileAttributesW(p); }, INVALID_FILE_ATTRIBUTES);
}

void CreateOneDirectory(const std::string& path) {
  WithPath(
      path, [](const char* p) { return CreateDirectoryA(p, nullptr) != 0; },
      [](const wchar_t* p) { return CreateDirectoryW(p, nullptr) != 0; }, false);
}

HANDLE CreateNewFile(const std::string& path, DWORD share, DWORD flags) {
  return WithPath(
      path,
      [&](const char* p) {
        return CreateFileA(p, GENERIC_WRITE, share, nullptr, CREATE_NEW, flags, nullptr);
      },
      [&](const wchar_t* p) {
        return CreateFileW(p, GENERIC_WRITE, share, nullptr, CREATE_NEW, flags, nullptr);
      },
      INVALID_HANDLE_VALUE);
}

bool SetAttributes(const std::string& path, DWORD attributes) {
  return WithPath(
      path, [&](const char* p) { return SetFileAttributesA(p, attributes) != 0; },
      [&](const wchar_t* p) { return SetFileAttributesW(p, attributes) != 0; }, false);
}

bool DeleteOneFile(const std::string& path) {
  return WithPath(
      path, [](const char* p) { return DeleteFileA(p) != 0; },
      [](const wchar_t* p) { return DeleteFileW(p) != 0; }, false);
}

// Renames from over to, replacing what stands there.
bool RenameOver(const std::string& from, const std::string& to) {
  if (HoldsNul(from) || HoldsNul(to)) return false;
  if (!NamesAreUtf8()) return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  std::wstring wideFrom, wideTo;
  if (!ToWide(from, wideFrom) || !ToWide(to, wideTo)) return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Checks the directories of the first count components below base one by one, making the
// missing ones; a reparse point among them refuses the walk. On Done, path is the directory
// reached. Windows has no directory handles to walk with, so each component is checked by name.
PlaceResult WalkBelow(const std::string& base, const std::vector<std::string>& parts, size_t count,
                      std::string& path) {
  path = base;
  if (!base.empty() && Attributes(base) == INVALID_FILE_ATTRIBUTES) {
    // The base is made like any directory, but not checked: it is the user's.
    for (const std::string& directory : DirectoryPrefixes(base)) CreateOneDirectory(directory);
  }
  for (size_t i = 0; i < count; ++i) {
    path = JoinComponent(path, parts[i]);
    DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      CreateOneDirectory(path);
      attributes = Attributes(path);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) return PlaceResult::Failed;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PlaceResult::LinkInPath;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return PlaceResult::Failed;
  }
  return PlaceResult::Done;
}

// Any time a FILETIME holds: from 1601 on, to the 100 ns; one before is held at 1601 and one
// past the largest (the year 30828) at the largest.
FILETIME FileTime(const Timestamp& time) {
  constexpr int64_t Latest = static_cast<int64_t>(0x7FFFFFFFFFFFFFFFull / TicksPerSecond) - SecondsFrom1601To1970 - 1;
  uint64_t ticks = 0;
  if (time.seconds >= -SecondsFrom1601To1970) {
    const int64_t seconds = time.seconds > Latest ? Latest : time.seconds;
    ticks = static_cast<uint64_t>(seconds + SecondsFrom1601To1970) * TicksPerSecond +
            (time.nanoseconds < 1000000000u ? time.nanoseconds / 100u : 0);
  }
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

}  // namespace

uint32_t ExtractedPermissions(uint32_t archiveMode, bool modeRecorded) {
  return !modeRecorded || (archiveMode & 0200) ? 0666u : 0444u;
}

struct COutputFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool skipped = false;   // a hole was left: the length is set when finishing
};

COutputFile::COutputFile() : state_(new State) {}

COutputFile::~COutputFile() {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  delete state_;
}

namespace {

// A file of our own next to path, under a name nothing else uses, opened for writing; the
// handle lets the file be renamed while it is open.
HANDLE CreateBeside(const std::string& path, DWORD flags, std::string& tempPath) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".kelpa-%lx-%x", GetCurrentProcessId(), attempt);
    tempPath = path + suffix;
    HANDLE h = CreateNewFile(tempPath, FILE_SHARE_DELETE, flags);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// Puts the new file at tempPath in the place of what stands at path. A rename replaces the
// name itself, whatever it is (a file, another name of a file elsewhere, a link to one), and
// never what a link leads to. A read-only file gives way like any other: an earlier extraction
// of a read-only entry leaves one.
bool ReplaceWith(const std::string& tempPath, const std::string& path, DWORD attributes) {
  if (RenameOver(tempPath, path)) return true;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  return RenameOver(tempPath, path);
}

}  // namespace

PlaceResult COutputFile::create(const std::string& base, const std::string& relative,
                                uint32_t permissions) {
  std::vector<std::string> parts = NamedComponents(relative);
  if (parts.empty()) return PlaceResult::Failed;
  std::string dir;
  PlaceResult walked = WalkBelow(base, parts, parts.size() - 1, dir);
  if (walked != PlaceResult::Done) return walked;
  const std::string path = JoinComponent(dir, parts.back());
  // A read-only file is made read-only from the start: the handle that creates it may still
  // write it, and nothing is set by name afterwards.
  const DWORD flags = ((permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY) |
                      FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = INVALID_HANDLE_VALUE;
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // CREATE_NEW fails on anything that stands there by now.
    h = CreateNewFile(path, 0, flags);
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A directory is not replaced: removing it would take its contents along. A junction or
    // directory link is refused as well: removing one by name is not safe everywhere (Wine
    // removes what it leads to).
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? PlaceResult::LinkInPath : PlaceResult::Failed;
  } else {
    std::string tempPath;
    h = CreateBeside(path, flags, tempPath);
    if (h != INVALID_HANDLE_VALUE && !ReplaceWith(tempPath, path, attributes)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      SetAttributes(tempPath, FILE_ATTRIBUTE_NORMAL);
      DeleteOneFile(tempPath);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return PlaceResult::Failed;
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  state_->handle = h;
  return PlaceResult::Done;
}

bool COutputFile::write(const void* data, size_t length) {
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD done = 0;
    if (!WriteFile(state_->handle, p, chunk, &done, nullptr) || done == 0) return false;
    p += done;
    length -= done;
  }
  return true;
}

bool COutputFile::skip(uint64_t length) {
  if (state_->handle == INVALID_HANDLE_VALUE || length > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(length);
  // Past the end the file system gives zeros when the file is extended there.
  if (!SetFilePointerEx(state_->handle, distance, nullptr, FILE_CURRENT)) return false;
  state_->skipped = true;
  return true;
}

bool COutputFile::finish(const Timestamp& atime, const Timestamp& mtime, const Owner*) {
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  if (state_->skipped && !SetEndOfFile(state_->handle)) return false;
  FILETIME access = FileTime(atime), modified = FileTime(mtime);
  SetFileTime(state_->handle, nullptr, &access, &modified);
  HANDLE h = state_->handle;
  state_->handle = INVALID_HANDLE_VALUE;
  return CloseHandle(h) != 0;
}

PlaceResult MakeDirectoryBelow(const std::string& base, const std::string& relative) {
  std::vector<std::string> parts = NamedComponents(relative);
  std::string dir;
  return WalkBelow(base, parts, parts.size(), dir);
}

namespace {

// A path or link target in UTF-16: from the ANSI code page, or from UTF-8 while names are
// UTF-8. False when it does not convert.
bool WideText(const std::string& text, std::wstring& out) {
  if (NamesAreUtf8()) return ToWide(text, out);
  out.clear();
  if (HoldsNul(text)) return false;
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_ACP, 0, text.data(), length, &out[0], n) == n;
}

// Calls ansi or wide with both paths as this thread's names spell them.
template <typename Ansi, typename Wide>
bool WithPaths(const std::string& first, const std::string& second, Ansi ansi, Wide wide) {
  if (HoldsNul(first) || HoldsNul(second)) return false;
  if (!NamesAreUtf8()) return ansi(first.c_str(), second.c_str());
  std::wstring wideFirst, wideSecond;
  if (!ToWide(first, wideFirst) || !ToWide(second, wideSecond)) return false;
  return wide(wideFirst.c_str(), wideSecond.c_str());
}

// A handle of what stands at path itself, a link included where the system shows links (Wine
// shows links to directories only; a link to a file opens what it leads to).
HANDLE OpenItself(const std::string& path, DWORD access) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  // The base itself, when it is the current directory.
  const std::string& named = path.empty() ? std::string(".") : path;
  return WithPath(
      named, [&](const char* p) { return CreateFileA(p, access, share, nullptr, OPEN_EXISTING, flags, nullptr); },
      [&](const wchar_t* p) { return CreateFileW(p, access, share, nullptr, OPEN_EXISTING, flags, nullptr); },
      INVALID_HANDLE_VALUE);
}

bool HandleIdentity(HANDLE h, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  out.volume = info.dwVolumeSerialNumber;
  out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// The identity of what stands at path itself.
bool PathIdentity(const std::string& path, FileIdentity& out) {
  HANDLE h = OpenItself(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = HandleIdentity(h, out);
  CloseHandle(h);
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = OpenItself(*paths[i], FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileInformationByHandle(h, &info[i]);
    CloseHandle(h);
    if (!ok) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Deletes the object a handle holds, the one examined and no other: the name may be swapped
// between a look and a delete by name, and Wine's DeleteFile removes what a link leads to.
// Only a plain file, or a reparse point when reparse is set.
bool DeleteExamined(const std::string& path, bool reparse) {
  HANDLE h = OpenItself(path, DELETE | FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0 &&
            ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) == reparse &&
            (reparse || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));
  if (ok) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    ok = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }
  CloseHandle(h);
  return ok;
}

// Makes something under a free name beside path (make answers whether it made it); the name
// made, or empty.
template <typename Make>
std::string MakeBeside(const std::string& path, const char* kind, Make make) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".kelpa-%s%lx-%x", kind, GetCurrentProcessId(), attempt);
    const std::string name = path + suffix;
    if (Attributes(name) != INVALID_FILE_ATTRIBUTES) continue;
    if (make(name)) return name;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return std::string();
}

// The full path of relative's last component below base, with no reparse point on the way;
// directory, when given, is the folder it stands in.
PlaceResult LeafPath(const std::string& base, const std::string& relative, std::string& path,
                     std::string* directory = nullptr) {
  std::vector<std::string> parts = NamedComponents(relative);
  if (parts.empty()) return PlaceResult::Failed;
  std::string dir;
  PlaceResult walked = WalkBelow(base, parts, parts.size() - 1, dir);
  if (walked != PlaceResult::Done) return walked;
  path = JoinComponent(dir, parts.back());
  if (directory) *directory = dir;
  return PlaceResult::Done;
}

// The path the system resolves an open handle to, every link on the way followed.
bool FinalPath(HANDLE h, std::wstring& out) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, 0);
  if (n == 0) return false;
  out.assign(n, L'\0');
  DWORD written = GetFinalPathNameByHandleW(h, &out[0], n, 0);
  if (written == 0 || written >= n) return false;
  out.resize(written);
  return true;
}

// True when the name leaf of directory, open at h, is where it stands: no link leads it to
// another place. Wine shows a Unix link to a file as the file itself, attributes, identity and
// all, so the one sign is where the system resolves it: its final path must be its own
// folder's final path and its own name.
bool StandsWhereNamed(HANDLE h, const std::string& directory, const std::string& leaf) {
  std::wstring resolved, folder, name;
  if (!FinalPath(h, resolved) || !WideText(leaf, name)) return false;
  HANDLE dir = OpenItself(directory, FILE_READ_ATTRIBUTES);
  if (dir == INVALID_HANDLE_VALUE) return false;
  const bool known = FinalPath(dir, folder);
  CloseHandle(dir);
  if (!known) return false;
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  folder += name;
  return CompareStringOrdinal(resolved.c_str(), static_cast<int>(resolved.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// What may be replaced at a last component: nothing (INVALID_FILE_ATTRIBUTES), or anything but
// a directory. A directory is not replaced, and a link to one is refused as a link.
PlaceResult Replaceable(DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return PlaceResult::Done;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? PlaceResult::LinkInPath : PlaceResult::Failed;
}

// A new name of the file from at to: a hard link (linked true), or a copy where the file system
// has none (FAT, some network shares). Fails when anything stands at to.
bool LinkOrCopy(const std::string& from, const std::string& to, bool& linked) {
  linked = WithPaths(
      from, to, [](const char* f, const char* t) { return CreateHardLinkA(t, f, nullptr) != 0; },
      [](const wchar_t* f, const wchar_t* t) { return CreateHardLinkW(t, f, nullptr) != 0; });
  if (linked) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  // The source itself and not what it points to.
  const DWORD flags = COPY_FILE_COPY_SYMLINK | COPY_FILE_FAIL_IF_EXISTS;
  return WithPaths(
      from, to, [&](const char* f, const char* t) { return CopyFileExA(f, t, nullptr, nullptr, nullptr, flags) != 0; },
      [&](const wchar_t* f, const wchar_t* t) { return CopyFileExW(f, t, nullptr, nullptr, nullptr, flags) != 0; });
}

// Removes a name this process made beside another (a link or copy of from), which has from's
// attributes if it is a link of it: a read-only one gives way only with its attribute cleared,
// which is then given back to from.
void RemoveMadeFile(const std::string& made, const std::string& from) {
  if (DeleteExamined(made, false)) return;
  const DWORD attributes = Attributes(made);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
  SetAttributes(made, attributes & ~FILE_ATTRIBUTE_READONLY);
  DeleteExamined(made, false);
  SetAttributes(from, attributes);
}

}  // namespace

PlaceResult SetDirectoryAttributesBelow(const std::string& base, const std::string& relative, uint32_t,
                                        const Timestamp& atime, const Timestamp& mtime, const FileIdentity* standing,
                                        const Owner*) {
  std::vector<std::string> parts = NamedComponents(relative);
  std::string path;
  PlaceResult walked = WalkBelow(base, parts, parts.size(), path);
  if (walked != PlaceResult::Done) return walked;
  HANDLE h = OpenItself(path, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return PlaceResult::Failed;
  // Asked of the handle that will be changed, so that nothing can be swapped in between.
  FileIdentity identity;
  if (standing && (!HandleIdentity(h, identity) || !(identity == *standing))) {
    CloseHandle(h);
    return PlaceResult::Changed;
  }
  FILETIME access = FileTime(atime), modified = FileTime(mtime);
  BOOL ok = SetFileTime(h, nullptr, &access, &modified);
  CloseHandle(h);
  return ok ? PlaceResult::Done : PlaceResult::Failed;
}

PlaceResult MakeHardLinkBelow(const std::string& base, const std::string& target, const std::string& relative,
                              const FileIdentity* expected) {
  std::vector<std::string> targetParts = NamedComponents(target);
  if (targetParts.empty()) return PlaceResult::Failed;
  if (targetParts == NamedComponents(relative)) return PlaceResult::Done;
  std::string from, fromDirectory, to;
  PlaceResult walked = LeafPath(base, target, from, &fromDirectory);
  if (walked != PlaceResult::Done) return walked;
  // The target is checked as a file write checks its way: no reparse point, and nothing that
  // resolves elsewhere, so that no outside file gains a name inside through a link to it.
  HANDLE source = OpenItself(from, FILE_READ_ATTRIBUTES);
  if (source == INVALID_HANDLE_VALUE) return PlaceResult::Failed;
  BY_HANDLE_FILE_INFORMATION info;
  FileIdentity identity;
  const bool plain = GetFileInformationByHandle(source, &info) != 0 &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                     HandleIdentity(source, identity) && StandsWhereNamed(source, fromDirectory, targetParts.back());
  CloseHandle(source);
  if (!plain) return PlaceResult::Failed;
  if (expected && !(identity == *expected)) return PlaceResult::Changed;
  walked = LeafPath(base, relative, to);
  if (walked != PlaceResult::Done) return walked;
  const DWORD existing = Attributes(to);
  walked = Replaceable(existing);
  if (walked != PlaceResult::Done) return walked;
  // A link made is checked again: what it names must be the file looked at, not one swapped in
  // meanwhile. A copy (a file system without links) is a file of its own.
  auto isSource = [&](const std::string& made) {
    FileIdentity now;
    return PathIdentity(made, now) && now == identity;
  };
  bool linked = false;
  if (existing == INVALID_FILE_ATTRIBUTES) {
    if (!LinkOrCopy(from, to, linked)) return PlaceResult::Failed;
    if (!linked || isSource(to)) return PlaceResult::Done;
    DeleteExamined(to, false);
    return PlaceResult::Changed;
  }
  // Already a name of the same file (a cpio group linked again): nothing to do.
  if (SameFile(from, to)) return PlaceResult::Done;
  // What stands there is replaced by renaming the new name over it, never removed by name.
  const std::string made = MakeBeside(to, "", [&](const std::string& name) { return LinkOrCopy(from, name, linked); });
  if (made.empty()) return PlaceResult::Failed;
  if (linked && !isSource(made)) {
    DeleteExamined(made, false);
    return PlaceResult::Changed;
  }
  if (ReplaceWith(made, to, existing)) return PlaceResult::Done;
  RemoveMadeFile(made, from);
  return PlaceResult::Failed;
}

PlaceResult MakeSymbolicLinkBelow(const std::string& base, const std::string& relative, const std::string& target,
                                  bool toDirectory, const Timestamp& mtime, const FileIdentity* standing,
                                  const Owner*) {
  std::string path;
  PlaceResult walked = LeafPath(base, relative, path);
  if (walked != PlaceResult::Done) return walked;
  FileIdentity identity;
  if (standing && (!PathIdentity(path, identity) || !(identity == *standing))) return PlaceResult::Changed;
  const DWORD existing = Attributes(path);
  walked = Replaceable(existing);
  if (walked != PlaceResult::Done) return walked;
  std::string native = target;
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  std::wstring wideTarget;
  if (!WideText(native, wideTarget)) return PlaceResult::Failed;
  // Made beside its place and moved there, so that what stands there stays when the system
  // refuses the link (no privilege and no developer mode, or a file system without links).
  constexpr DWORD AllowUnprivileged = 0x2;   // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const DWORD flags = AllowUnprivileged | (toDirectory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  DWORD refusal = ERROR_SUCCESS;
  const std::string temporary = MakeBeside(path, "link-", [&](const std::string& name) {
    std::wstring wideName;
    if (!WideText(name, wideName)) return false;
    if (CreateSymbolicLinkW(wideName.c_str(), wideTarget.c_str(), flags)) return true;
    // Older systems refuse the unknown flag itself.
    const bool made = GetLastError() == ERROR_INVALID_PARAMETER &&
                      CreateSymbolicLinkW(wideName.c_str(), wideTarget.c_str(), flags & ~AllowUnprivileged) != 0;
    if (!made) refusal = GetLastError();
    return made;
  });
  // No privilege for links, or a file system without them: the system makes none here, which is
  // no fault of this entry.
  if (temporary.empty()) {
    const bool unsupported = refusal == ERROR_PRIVILEGE_NOT_HELD || refusal == ERROR_NOT_SUPPORTED ||
                             refusal == ERROR_INVALID_FUNCTION;
    return unsupported ? PlaceResult::Unsupported : PlaceResult::Failed;
  }
  // Some systems (Wine among them) answer success and make nothing: only a reparse point that
  // stands there counts as a link made. Anything else there is not ours to remove.
  const DWORD made = Attributes(temporary);
  if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT)) return PlaceResult::Unsupported;
  bool placed = existing == INVALID_FILE_ATTRIBUTES ? WithPaths(
                    temporary, path, [](const char* f, const char* t) { return MoveFileA(f, t) != 0; },
                    [](const wchar_t* f, const wchar_t* t) { return MoveFileW(f, t) != 0; })
                                                    : ReplaceWith(temporary, path, existing);
  // A directory link may not be renamed over a file. The file there (the empty one that held the
  // name during the walk) goes first then, through a handle that shows it is a plain file.
  if (!placed && toDirectory && existing != INVALID_FILE_ATTRIBUTES && DeleteExamined(path, false)) {
    placed = WithPaths(
        temporary, path, [](const char* f, const char* t) { return MoveFileA(f, t) != 0; },
        [](const wchar_t* f, const wchar_t* t) { return MoveFileW(f, t) != 0; });
  }
  if (!placed) {
    DeleteExamined(temporary, true);
    return PlaceResult::Failed;
  }
  HANDLE h = OpenItself(path, FILE_WRITE_ATTRIBUTES);
  if (h != INVALID_HANDLE_VALUE) {
    FILETIME t = FileTime(mtime);
    SetFileTime(h, nullptr, &t, &t);
    CloseHandle(h);
  }
  return PlaceResult::Done;
}

bool MakesSpecialFiles() { return false; }

PlaceResult MakeSpecialFileBelow(const std::string&, const std::string&, SpecialFile, uint32_t, uint32_t, uint32_t,
                                 const Timestamp&, const Timestamp&, const Owner*) {
  return PlaceResult::Failed;
}

bool IdentityBelow(const std::string& base, const std::string& relative, FileIdentity& out) {
  std::vector<std::string> parts = NamedComponents(relative);
  std::string path;
  if (parts.empty()) {
    if (WalkBelow(base, parts, 0, path) != PlaceResult::Done) return false;
  } else if (LeafPath(base, relative, path) != PlaceResult::Done) {
    return false;
  }
  return PathIdentity(path, out);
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
  bool failed = false;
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
  state_->failed = false;
  if (HoldsNul(pattern)) return false;
  if (state_->wide) {
    std::wstring widePattern;
    if (!ToWide(pattern, widePattern)) return false;
    struct _wfinddata64i32_t data;
    state_->handle = _wfindfirst64i32(widePattern.c_str(), &data);
    state_->failed = state_->handle == -1 && errno == EACCES;
    if (state_->handle == -1) return false;
    Fill(data, out);
    return true;
  }
  struct _finddata64i32_t data;
  state_->handle = _findfirst64i32(pattern.c_str(), &data);
  // Nothing matching is ENOENT; a folder listed with "*.*" always matches "." and "..".
  state_->failed = state_->handle == -1 && errno == EACCES;
  if (state_->handle == -1) return false;
  Fill(data, out);
  return true;
}

bool CDirectorySearch::failed() const { return state_->failed; }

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

bool IsEngineName(const std::string&) { return true; }

// ---- time --------------------------------------------------------------------------------------

bool LocalTime(int64_t t, std::tm& out) {
  __time64_t tt = t;
  return _localtime64_s(&out, &tt) == 0;
}

int64_t CurrentTime() { return static_cast<int64_t>(_time64(nullptr)); }

CWorkerSignalsScope::CWorkerSignalsScope() {}
CWorkerSignalsScope::~CWorkerSignalsScope() {}

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count > 0) return count;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace platform
