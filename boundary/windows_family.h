// The Windows 9x family, decided and served in one place for the plug-in and the ANSI adapter:
// on Windows 95, 98 and Me the wide file services do nothing, so the temporary folder is asked
// for in ANSI there and converted with the system code page.
#pragma once

#include <windows.h>

#include <memory>
#include <new>

namespace windows {

// Whether the version record names the Windows 9x family (platform id 1).
inline bool IsWindows9x(const OSVERSIONINFOA& version) {
  return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

// The temporary folder with its trailing backslash, into buffer (size wide characters, NUL
// included). Returns the length of the text, or the size needed when it does not fit (then
// nothing is copied), or 0 on failure (with ERROR_NOT_ENOUGH_MEMORY when memory ran out). On
// Windows 9x the ANSI query is used and the lengths are those of the ANSI text, which is never
// shorter than its UTF-16 form. A null buffer with size 0 asks for the size.
inline DWORD TemporaryFolder(wchar_t* buffer, DWORD size, bool win9x) {
  if (!win9x) return GetTempPathW(size, buffer);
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

}  // namespace windows
