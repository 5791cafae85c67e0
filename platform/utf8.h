// Stepping through UTF-8 text by whole characters.
//
// No byte of a multi-byte UTF-8 sequence is below 0x80, so a scan for '\', '/', '*' or '?' that
// steps byte by byte never mistakes part of a character for one of them. What these helpers add
// is the character as a unit: a wildcard that matches one character, or a name cut to a length
// without leaving half a character behind.
#pragma once

#include <cstddef>
#include <string>

namespace utf8 {

// Length in bytes (1 to 4) of the well-formed sequence that starts at s[i], i < size. A byte
// that starts none (a stray continuation byte, an overlong form, a surrogate, a code above
// U+10FFFF, a sequence cut short) counts as one character of its own, so a walk always moves
// on and never swallows the byte after a broken sequence.
inline size_t SequenceLength(const char* s, size_t size, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto continuation = [&](size_t k, unsigned char low, unsigned char high) {
    return k < size && at(k) >= low && at(k) <= high;
  };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1, 0x80, 0xBF) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    // E0 excludes the overlong forms, ED the surrogates U+D800 to U+DFFF.
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return continuation(i + 1, low, high) && continuation(i + 2, 0x80, 0xBF) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // F0 excludes the overlong forms, F4 everything above U+10FFFF.
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return continuation(i + 1, low, high) && continuation(i + 2, 0x80, 0xBF) &&
                   continuation(i + 3, 0x80, 0xBF)
               ? 4
               : 1;
  }
  return 1;
}

inline size_t SequenceLength(const std::string& s, size_t i) {
  return SequenceLength(s.data(), s.size(), i);
}

// True when the text has a byte above 0x7F: a character that plain ASCII (and the ustar name
// field, read by a reader that assumes a local code page) cannot carry.
inline bool HasNonAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The length of the longest start of s that is at most limit bytes and ends where a character
// ends.
inline size_t FittingPrefix(const std::string& s, size_t limit) {
  size_t end = 0;
  while (end < s.size()) {
    const size_t next = end + SequenceLength(s, end);
    if (next > limit) break;
    end = next;
  }
  return end;
}

}  // namespace utf8
