// The export's temporary folder and deletion, with their Windows 9x branches.
#include "plugin/file_services.h"

#include "boundary/windows_family.h"
#include "plugin/module_state.h"

namespace plugin {

DWORD GetTempFolderW(wchar_t* buffer, DWORD size) {
  return windows::TemporaryFolder(buffer, size, isWin9x);
}

namespace {

// path in the ANSI code page into a buffer of 520 bytes: a Windows 9x path is at most MAX_PATH
// ANSI characters, and 520 bytes hold any double-byte one. False when it does not convert.
bool AnsiPath(const wchar_t* path, char (&ansi)[520]) {
  return WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof(ansi), nullptr, nullptr) != 0;
}

bool IsFolderAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool IsFolderW(const wchar_t* path) {
  if (!isWin9x) return IsFolderAttribute(GetFileAttributesW(path));
  char ansi[520];
  return AnsiPath(path, ansi) && IsFolderAttribute(GetFileAttributesA(ansi));
}

bool DeletePathW(const wchar_t* path) {
  if (!isWin9x) return DeleteFileW(path) != 0;

  char ansi[520];
  return AnsiPath(path, ansi) && DeleteFileA(ansi) != 0;
}

}  // namespace plugin
