// The two file services of the export job that must also work with ANSI-only file systems
// (the Windows 9x family, isWin9x).
#pragma once

#include <windows.h>

namespace plugin {

// The temporary folder with its trailing backslash, into buffer (size wide characters, NUL
// included). Returns the length of the text, or the size needed when it does not fit (then
// nothing is copied), or 0 on failure. On Windows 9x the length is that of the ANSI text.
DWORD GetTempFolderW(wchar_t* buffer, DWORD size);

// True when path names a folder (a trailing backslash is fine).
bool IsFolderW(const wchar_t* path);

// Deletes the file at path. False when it cannot (a missing file included).
bool DeletePathW(const wchar_t* path);

}  // namespace plugin
