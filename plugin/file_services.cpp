#include "plugin/file_services.h"

#include <memory>
#include <new>

#include "plugin/module_state.h"

namespace plugin {

DWORD GetTempFolderW(wchar_t* buffer, DWORD size) {
  if (!isWin9x) return GetTempPathW(size, buffer);

  std::unique_ptr<char[]> ansi(new (std::nothrow) char[size + 1]);
  if (!ansi) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  DWORD length = GetTempPathA(size + 1, ansi.get());
  if (length == 0 || length > size) return length;
  if (MultiByteToWideChar(CP_ACP, 0, ansi.get(), -1, buffer, static_cast<int>(size)) == 0)
    return 0;
  return length;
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
