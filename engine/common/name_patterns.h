// How a command's name patterns meet entry names beyond the whole-name match (MatchName): a
// file pattern also takes what lies in the folder it names, an exclude pattern matches any run of
// whole components, and strip takes leading components off. Create and the reading commands both
// choose names so, and they share nothing else below them, hence these few inline rules here.
//
// Every scan steps by characters (platform::CharacterLength), so the trail byte 0x5C of a
// double-byte character is never a separator; '/' and '\' separate alike, as everywhere in the
// engine. The wildcards are MatchName's: '*' any run of characters (separators too), '?' one.
#pragma once

#include <cstddef>
#include <string>

#include "platform/path_text.h"

namespace name_patterns {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The pattern without the separators it ends with ("dir/" names the folder "dir"); one made only
// of separators stays as it is.
inline std::string WithoutTrailingSeparators(const std::string& pattern) {
  size_t end = 0;
  size_t last = 0;  // the end of the last character that is no separator
  for (size_t i = 0; i < pattern.size(); i += platform::CharacterLength(pattern, i)) {
    end = i + platform::CharacterLength(pattern, i);
    if (!IsSeparator(pattern[i])) last = end;
  }
  return last == 0 ? pattern : pattern.substr(0, last);
}

// True when pattern matches a run of name that starts at `from`, is not empty and ends where
// one of its components ends: at the name's end or before a separator. Pattern characters as
// MatchName's. One resumption point (the latest '*'),
// as MatchName: matching each segment between stars at its earliest place leaves the most room,
// so only the last star needs to take more; the end condition asks nothing of the stars.
inline bool MatchesUpToComponentEnd(const std::string& p, const std::string& n, size_t from) {
  size_t pi = 0, ni = from;
  size_t starP = std::string::npos, starN = 0;
  for (;;) {
    if (pi == p.size() && ni > from && (ni == n.size() || IsSeparator(n[ni]))) return true;
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starN = ni;
      continue;
    }
    if (pi < p.size() && ni < n.size()) {
      const size_t lp = platform::CharacterLength(p, pi);
      const size_t ln = platform::CharacterLength(n, ni);
      bool same;
      if (lp == 1 && p[pi] == '?') {
        same = true;
      } else if (lp == 1 && IsSeparator(p[pi])) {
        same = ln == 1 && IsSeparator(n[ni]);
      } else {
        same = lp == ln && p.compare(pi, lp, n, ni, ln) == 0;
      }
      if (same) {
        pi += lp;
        ni += ln;
        continue;
      }
    }
    if (starP == std::string::npos || starN >= n.size()) return false;
    pi = starP;
    starN += platform::CharacterLength(n, starN);
    ni = starN;
  }
}

// A file pattern of extract, list and print: true when it matches the whole name (as MatchName
// does) or the name of a folder the entry lies in, so "dir" takes "dir/" and all below it, as
// tar takes a folder's name. The pattern's trailing separators do not count.
inline bool SelectsName(const std::string& pattern, const std::string& name) {
  return MatchName(pattern, name) || MatchesUpToComponentEnd(WithoutTrailingSeparators(pattern), name, 0);
}

// An exclude pattern: true when it matches any run of whole components of name, wherever it
// starts and ends, so a pattern without a separator matches any one component ("*.o", "CVS")
// and a folder left out takes its contents along. A folder's name is matched without the
// separator it ends with, and the pattern as written, as tar matches them: "sub/" leaves out
// nothing. The cost is a match per component start; names are bounded by the readers (64 KiB).
inline bool ExcludesName(const std::string& p, const std::string& entryName) {
  if (p.empty()) return false;
  const std::string name = WithoutTrailingSeparators(entryName);
  // A pattern that begins with '*' and matches from some start matches from the first one too.
  const bool firstStartOnly = p[0] == '*';
  bool atStart = true;
  for (size_t i = 0; i < name.size(); i += platform::CharacterLength(name, i)) {
    if (atStart && MatchesUpToComponentEnd(p, name, i)) return true;
    if (firstStartOnly) break;
    atStart = IsSeparator(name[i]);
  }
  return false;
}

// True when any of patterns excludes name.
template <class Patterns>
bool ExcludedByAny(const Patterns& patterns, const std::string& name) {
  for (const std::string& pattern : patterns) {
    if (ExcludesName(pattern, name)) return true;
  }
  return false;
}

// name without its first count components: leading separators and those between components are
// taken off with them ("/a//b/c", 2: "c"). Empty when nothing is left, which names no entry.
inline std::string StripComponents(const std::string& name, int count) {
  size_t i = 0;
  auto skipSeparators = [&] {
    while (i < name.size() && IsSeparator(name[i])) ++i;
  };
  skipSeparators();
  for (int stripped = 0; stripped < count; ++stripped) {
    if (i == name.size()) return std::string();
    while (i < name.size() && !IsSeparator(name[i])) i += platform::CharacterLength(name, i);
    skipSeparators();
  }
  return name.substr(i);
}

}  // namespace name_patterns
