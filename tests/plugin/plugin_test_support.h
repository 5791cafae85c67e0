// Helpers shared by the plug-in tests (win32): scratch folders, files, reading back a .tgz, and
// whether the engine can create archives yet.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plugintest {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);  // UTF-8, for messages

// GetTempPathW, with its trailing backslash.
std::wstring TempFolder();
// The folder of the running test program (where kelpa.dll is built), with a backslash.
std::wstring ProgramFolder();

// A fresh folder under the temporary folder (or under parent), removed with its contents.
class CScratchFolder {
public:
  explicit CScratchFolder(const std::wstring& name, const std::wstring& parent = TempFolder());
  ~CScratchFolder();
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;
  const std::wstring& path() const { return path_; }  // with a trailing backslash
private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& folder);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool ReadBytes(const std::wstring& path, std::string& bytes);
bool FileExists(const std::wstring& path);

// One entry of a tar archive as the header describes it.
struct CTarEntry {
  std::string name;
  uint32_t mode = 0;
  char type = 0;
  std::string data;
};
// Reads a gzip-compressed tar archive whole. False with a reason on any damage.
bool ReadTgz(const std::wstring& path, std::vector<CTarEntry>& entries, std::string& error);


}  // namespace plugintest
