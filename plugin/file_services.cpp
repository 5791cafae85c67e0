#include "plugin/file_services.h"

#include "platform/win32/windows_family.h"
#include "plugin/module_state.h"

namespace plugin {

DWORD GetTempFolderW(wchar_t* buffer, DWORD size) {
  return windows::TemporaryFolder(buffer, size, isWin9x);
}

bool DeletePathW(const wchar_t* path) {
  if (!isWin9x) return DeleteFileW(path) != 0;

  // A Windows 9x path is at most MAX_PATH ANSI characters; 520 bytes hold any double-byte one.
  char ansi[520];
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof(ansi), nullptr, nullptr) == 0)
    return false;
  return DeleteFileA(ansi) != 0;
}

}  // namespace plugin
