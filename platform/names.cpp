// The spelling of names, one setting per thread, and character stepping in that spelling.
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

size_t CharacterLength(const std::string& s, size_t i) {
  if (namesAreUtf8) return utf8::SequenceLength(s, i);
  if (IsCodePageLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
      s[i + 1] != '\0') {
    return 2;
  }
  return 1;
}

}  // namespace platform
