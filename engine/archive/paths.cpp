// Path operations, file selection and the entry-name match.
//
// Every scan here steps through the text character by character in the names' spelling: in the
// ANSI code page a lead byte and the byte after it form one character, so the trail byte 0x5C of
// a double-byte name (Shift_JIS, code page 932) is never taken for a '\'; in UTF-8 a character is
// its whole sequence.
#include "engine/archive/paths.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/platform.h"

namespace {

// Length in bytes of the character that starts at i: a whole UTF-8 sequence when the names are
// UTF-8; two for a lead byte followed by a non-NUL byte; one otherwise.
size_t CharLength(const std::string& s, size_t i) { return platform::CharacterLength(s, i); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the last single-byte '\' or '/', npos when there is none.
size_t LastSeparator(const std::string& path) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    if (IsSeparator(path[i])) last = i;
  }
  return last;
}

// Position of the last character (not byte), npos for the empty text.
size_t LastCharacter(const std::string& s) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) last = i;
  return last;
}

bool EndsWith(const std::string& s, char c) {
  size_t last = LastCharacter(s);
  return last != std::string::npos && s[last] == c;
}

bool EndsWithSeparator(const std::string& s) {
  size_t last = LastCharacter(s);
  return last != std::string::npos && IsSeparator(s[last]);
}

// "dir/" as typed (shell completion adds the slash) names the directory "dir": the directory
// search finds nothing for an empty last component. The root ("\", "/") and a drive root ("C:\")
// keep their separator.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && EndsWithSeparator(path)) {
    std::string rest = path.substr(0, path.size() - 1);
    if (EndsWith(rest, ':')) break;
    path = std::move(rest);
  }
  return path;
}

void FindInto(const std::string& pattern, std::vector<std::string>& found,
              std::vector<FindProblem>* problems) {
  const std::string dir = DirectoryPart(pattern);
  platform::CDirectorySearch search;
  platform::DirEntry entry;
  if (!search.first(pattern, entry)) {
    if (search.failed() && problems) {
      problems->push_back({FindProblem::UnreadableDirectory, dir.empty() ? "." : dir});
    }
    return;
  }
  do {
    if (entry.name == "." || entry.name == "..") continue;
    if (!platform::IsEngineName(entry.name)) {
      if (problems) problems->push_back({FindProblem::UnaddressableName, JoinPath(dir, entry.name)});
      continue;
    }
    found.push_back(JoinPath(dir, entry.name));
    // A link to a directory may lead back to an ancestor; it is listed but never entered.
    if (entry.isDirectory && !entry.isLink) {
      std::string below = JoinPath(found.back(), "*.*");
      FindInto(below, found, problems);
    }
  } while (search.next(entry));
}

// A name as a sequence of character codes: a character of several bytes (double-byte, or a
// UTF-8 sequence of up to four) is one code of all its bytes.
std::vector<uint32_t> CharacterCodes(const std::string& s) {
  std::vector<uint32_t> codes;
  codes.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLength(s, i);
    uint32_t code = 0;
    for (size_t k = 0; k < n; ++k) code = (code << 8) | static_cast<unsigned char>(s[i + k]);
    codes.push_back(code);
    i += n;
  }
  return codes;
}

bool CodeMatches(uint32_t patternCode, uint32_t nameCode) {
  if (patternCode == '?') return true;
  if (patternCode == '/' || patternCode == '\\') return nameCode == '/' || nameCode == '\\';
  return patternCode == nameCode;
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
  size_t sep = LastSeparator(path);
  if (sep == std::string::npos) return std::string();
  if (sep == 0) return path.substr(0, 1);
  return path.substr(0, sep);
}

std::string FileNamePart(const std::string& path) {
  size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    if (IsSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(path.substr(start));
  return parts;
}

bool IsAbsolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '\\') return true;
  if (name.size() < 3) return false;
  char c = name[0];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && name[1] == ':' && name[2] == '\\';
}

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty() || IsAbsolutePath(name)) return name;
  std::string joined = base;
  if (!EndsWith(base, '\\')) joined += '\\';
  joined += name;
  return joined;
}

void ToForwardSlashes(std::string& name) {
  for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
    if (name[i] == '\\') name[i] = '/';
  }
}

void MakeDirectories(const std::string& path) {
  for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    if (IsSeparator(path[i]) && i > 0) platform::MakeDirectory(path.substr(0, i));
  }
  if (!path.empty()) platform::MakeDirectory(path);
}

std::vector<std::string> FindFiles(const std::string& pattern, std::vector<FindProblem>* problems) {
  std::vector<std::string> found;
  FindInto(WithoutTrailingSeparators(pattern), found, problems);
  return found;
}

std::string StoredName(const std::string& foundPath, const std::string& argument,
                       const std::string& base, bool useDirectory, bool isDirectory) {
  std::string name = foundPath;
  if (!base.empty() && !IsAbsolutePath(argument)) {
    size_t prefix = base.size() + (EndsWith(base, '\\') ? 0 : 1);
    bool joined = name.size() >= prefix && name.compare(0, base.size(), base) == 0 &&
                  (prefix == base.size() || name[base.size()] == '\\');
    if (joined) name.erase(0, prefix);
  }
  if (!useDirectory) name = FileNamePart(name);
  ToForwardSlashes(name);
  if (isDirectory && !EndsWithSeparator(name)) name += '/';
  return name;
}

bool MatchName(const std::string& pattern, const std::string& name) {
  const std::vector<uint32_t> p = CharacterCodes(pattern);
  const std::vector<uint32_t> n = CharacterCodes(name);
  // Iterative match with one resumption point: when a later part fails, the most recent '*'
  // takes one more code. The result is the recursive definition's, without its exponential
  // worst case on hostile entry names.
  size_t pi = 0, ni = 0;
  size_t starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starN = ni;
    } else if (pi < p.size() && CodeMatches(p[pi], n[ni])) {
      ++pi;
      ++ni;
    } else if (starP != std::string::npos) {
      pi = starP;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool ContainsStar(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); i += CharLength(pattern, i)) {
    if (pattern[i] == '*') return true;
  }
  return false;
}
