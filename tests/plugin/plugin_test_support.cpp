// Helpers of the plug-in tests: scratch folders, files, and reading back a .tgz.
#include "plugin_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>


namespace plugintest {

std::wstring Widen(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  // The length -1 makes n count the terminating null: "abc" gives 4, cut to 3 below. A failed call
  // gives 0, and the one-character buffer keeps &out[0] valid until the result is emptied.
  std::wstring out(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], n);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::string Narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, n);
}

std::wstring ProgramFolder() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

CScratchFolder::CScratchFolder(const std::wstring& name, const std::wstring& parent) {
  // The process id keeps test programs running at once apart; what an earlier process with the
  // same id left is cleared next.
  path_ = parent + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"\\";
  RemoveTree(path_);
  CreateDirectoryW(path_.c_str(), nullptr);
}

CScratchFolder::~CScratchFolder() {
  // A folder that is the current directory cannot go; step out of it first.
  wchar_t current[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
  // Compared without the trailing backslash, which the current directory lacks unless it is a
  // drive's root.
  if (n && std::wstring(current, n).find(path_.substr(0, path_.size() - 1)) == 0)
    SetCurrentDirectoryW(TempFolder().c_str());
  RemoveTree(path_);
}

// Empties subfolders first by recursion, because RemoveDirectoryW takes only an empty folder.
void RemoveTree(const std::wstring& folder) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = base + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(base.c_str());
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(file);
  return ok;
}

bool ReadBytes(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  // At the end of the file ReadFile succeeds with 0 bytes, leaving ok true; a failed read leaves
  // it false.
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return ok;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Stops at a null, the field's width or a non-octal character, and skips blanks: "0000644" gives
// 6*64 + 4*8 + 4 = 420.
uint64_t Octal(const char* field, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && field[i]; ++i) {
    if (field[i] == ' ') continue;
    if (field[i] < '0' || field[i] > '7') break;
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
  }
  return value;
}

bool Gunzip(const std::string& packed, std::string& out, std::string& error) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "inflateInit2 failed";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char buffer[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof(buffer);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  // Input that is cut short ends the loop with Z_BUF_ERROR, not Z_OK, so it is reported here.
  if (rc != Z_STREAM_END) {
    error = "not a complete gzip stream (zlib " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool ReadTgz(const std::wstring& path, std::vector<CTarEntry>& entries, std::string& error) {
  std::string packed, tar;
  if (!ReadBytes(path, packed)) {
    error = "cannot read " + Narrow(path);
    return false;
  }
  if (!Gunzip(packed, tar, error)) return false;
  entries.clear();
  size_t at = 0;
  while (at + 512 <= tar.size()) {
    const char* header = tar.data() + at;
    // The first all-zero block is the only successful way out; running out of data is an error.
    if (std::all_of(header, header + 512, [](char c) { return c == 0; })) return true;
    CTarEntry entry;
    // A name filling all 100 bytes has no terminating null.
    entry.name.assign(header, strnlen(header, 100));
    entry.mode = static_cast<uint32_t>(Octal(header + 100, 8));
    entry.type = header[156];
    uint64_t size = Octal(header + 124, 12);
    at += 512;
    if (at + size > tar.size()) {
      error = "entry " + entry.name + " runs past the archive";
      return false;
    }
    entry.data.assign(tar.data() + at, static_cast<size_t>(size));
    // Data is padded to whole 512-byte blocks: 1000 bytes advance by 1024, 512 by 512, and 0 by
    // nothing.
    at += static_cast<size_t>((size + 511) / 512 * 512);
    entries.push_back(std::move(entry));
  }
  error = "no end-of-archive blocks";
  return false;
}

}  // namespace plugintest
