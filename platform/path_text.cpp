// The spelling of names, one setting per thread, its character step, and the path text built on
// it.
#include "platform/path_text.h"

#include <utility>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

// The lead-byte query of the ANSI code page itself, whatever this thread's names are spelled in;
// defined beside the system's other services (platform_win32.cpp, platform_posix.cpp).
bool IsCodePageLeadByte(unsigned char c);

namespace {

// Plain data, so that every thread (the DLL's host threads among them) starts with false and
// nothing needs constructing.
thread_local bool namesAreUtf8 = false;

}  // namespace

bool NamesAreUtf8() { return namesAreUtf8; }

CUtf8NamesScope::CUtf8NamesScope(bool utf8) : previous_(namesAreUtf8) { namesAreUtf8 = utf8; }

CUtf8NamesScope::~CUtf8NamesScope() { namesAreUtf8 = previous_; }

bool IsLeadByte(unsigned char c) { return !namesAreUtf8 && IsCodePageLeadByte(c); }

size_t LongCharacterLength(const std::string& s, size_t i) {
  if (namesAreUtf8) return utf8::SequenceLength(s, i);
  if (IsCodePageLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
      s[i + 1] != '\0') {
    return 2;
  }
  return 1;
}

}  // namespace platform

namespace {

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

// Whether the pattern's character at pi matches the name's character at ni: '?' any one
// character, '/' and '\' each other, every other character only itself, all its bytes.
bool CharacterMatches(const std::string& p, size_t pi, const std::string& n, size_t ni) {
  const size_t lp = CharLength(p, pi);
  const size_t ln = CharLength(n, ni);
  if (lp == 1 && p[pi] == '?') return true;
  if (lp == 1 && IsSeparator(p[pi])) return ln == 1 && IsSeparator(n[ni]);
  return lp == ln && p.compare(pi, lp, n, ni, ln) == 0;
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

namespace {

// The parts of path between its separators, each one that keep(begin, length) takes.
template <typename Keep>
std::vector<std::string> ComponentsOf(const std::string& path, Keep keep) {
  std::vector<std::string> parts;
  // Room for a few levels at once: the parts of every name extracted are made here.
  parts.reserve(8);
  size_t start = 0;
  for (size_t i = 0;; i += CharLength(path, i)) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (keep(start, i - start)) parts.emplace_back(path, start, i - start);
    if (i >= path.size()) break;
    start = i + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> PathComponents(const std::string& path) {
  return ComponentsOf(path, [](size_t, size_t) { return true; });
}

std::vector<std::string> NamedComponents(const std::string& path) {
  return ComponentsOf(path, [&](size_t start, size_t length) {
    return length > 0 && !(length == 1 && path[start] == '.');
  });
}

std::vector<std::string> DirectoryPrefixes(const std::string& path) {
  std::vector<std::string> prefixes;
  for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    if (IsSeparator(path[i]) && i > 0) prefixes.push_back(path.substr(0, i));
  }
  if (!path.empty()) prefixes.push_back(path);
  return prefixes;
}

bool EndsWithCharacter(const std::string& s, char c) {
  size_t last = LastCharacter(s);
  return last != std::string::npos && s[last] == c;
}

bool EndsWithSeparator(const std::string& s) {
  size_t last = LastCharacter(s);
  return last != std::string::npos && IsSeparator(s[last]);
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
  if (!EndsWithCharacter(base, '\\')) joined += '\\';
  joined += name;
  return joined;
}

std::string JoinComponent(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return EndsWithSeparator(base) ? base + name : base + "\\" + name;
}

void ToForwardSlashes(std::string& name) {
  for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
    if (name[i] == '\\') name[i] = '/';
  }
}

void MakeDirectories(const std::string& path) {
  for (const std::string& directory : DirectoryPrefixes(path)) platform::MakeDirectory(directory);
}

bool MatchName(const std::string& pattern, const std::string& name) {
  // Iterative match with one resumption point: when a later part fails, the most recent '*'
  // takes one more character. The result is the recursive definition's, without its
  // exponential worst case on hostile entry names. Positions are always at the start of a
  // character, and '*' is a character of its own in every spelling.
  const std::string& p = pattern;
  const std::string& n = name;
  size_t pi = 0, ni = 0;
  size_t starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starN = ni;
    } else if (pi < p.size() && CharacterMatches(p, pi, n, ni)) {
      pi += CharLength(p, pi);
      ni += CharLength(n, ni);
    } else if (starP != std::string::npos) {
      pi = starP;
      starN += CharLength(n, starN);
      ni = starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}
