// TEMPORARY: minimal stand-ins for the create code that has not landed yet, so that the reader
// tests link. Deleted as soon as the real code is on main.
#include <cstring>
#include <cstdio>

#include "engine/create/archive.h"
#include "engine/create/paths.h"
#include "engine/read/read_commands.h"
#include "platform/platform.h"

// Sums the 512 header bytes with the checksum field, bytes 148 to 155, counted as spaces, so the
// result is the same before and after that field is filled in; an all-zero block gives 8 * 32 =
// 256.
uint32_t TarChecksum(const unsigned char* block) {
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : block[i];
  return sum;
}

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, const char* mode, int32_t t) {
  type = t;
  writing = std::strchr(mode, 'w') != nullptr;
  // Only a reader that passes -1 has its type detected, and a result of -1 or 0 is refused before
  // any stream is made; a type given by the caller is used as it is.
  if (!writing && type == -1) {
    type = DetectArchiveType(path);
    if (type == -1 || type == 0) return false;
  }
  stream = CreateArchiveFile(path, mode, type);
  return stream != nullptr;
}

bool CArchive::close() {
  stream.reset();
  nameTable.reset();
  return true;
}

static bool Sep(char c) { return c == '/' || c == '\\'; }

std::string DirectoryPart(const std::string& path) {
  size_t i = path.find_last_of("/\\");
  if (i == std::string::npos) return "";
  // A separator at index 0 is kept, so "/a" gives "/" and not the empty string that means no
  // folder.
  return i == 0 ? path.substr(0, 1) : path.substr(0, i);
}

std::string FileNamePart(const std::string& path) {
  size_t i = path.find_last_of("/\\");
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string JoinPath(const std::string& base, const std::string& name) {
  // A name that starts with a backslash or a drive such as "C:\" is already absolute and replaces
  // the base.
  if (base.empty() || (!name.empty() && name[0] == '\\') ||
      (name.size() > 2 && name[1] == ':' && name[2] == '\\')) {
    return name;
  }
  return base + (base.back() == '\\' ? "" : "\\") + name;
}

void MakeDirectories(const std::string& path) {
  // Parents come first: "a/b/c" makes "a", then "a/b", then the whole path after the loop.
  // Starting at 1 keeps a leading separator from yielding an empty path.
  for (size_t i = 1; i < path.size(); ++i) {
    if (Sep(path[i])) platform::MakeDirectory(path.substr(0, i));
  }
  platform::MakeDirectory(path);
}

static bool Match(const char* p, const char* n) {
  if (!*p) return !*n;
  // The star takes nothing or one more character, separators included, so "*.txt" matches
  // "a/b.txt". Testing it before the end of the name lets "a*" match "a".
  if (*p == '*') return Match(p + 1, n) || (*n && Match(p, n + 1));
  if (!*n) return false;
  if (*p == '?' || *p == *n || (Sep(*p) && Sep(*n))) return Match(p + 1, n + 1);
  return false;
}

bool MatchName(const std::string& pattern, const std::string& name) { return Match(pattern.c_str(), name.c_str()); }
