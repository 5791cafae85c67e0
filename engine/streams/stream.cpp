// The behaviour every stream shares: the forward skip by reading and the extracted-name rules.
#include "engine/streams/stream.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/path_text.h"

namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(text[text.size() - n + i]);
    unsigned char b = static_cast<unsigned char>(suffix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

// Skipping a compressed stream costs decompressing what is skipped; the scratch buffer only
// bounds how much is held at once.
int64_t CStream::seek(int64_t offset, int origin) {
  if (origin != SEEK_CUR) return -1;
  char scratch[16384];
  while (offset > 0) {
    int want = offset < static_cast<int64_t>(sizeof scratch) ? static_cast<int>(offset)
                                                             : static_cast<int>(sizeof scratch);
    int got = read(scratch, want);
    if (got < want) return -1;
    offset -= got;
  }
  return 0;
}

std::string CStream::extractedName() const {
  if (!storedName_.empty()) return storedName_;
  return path_ + "_extracted";
}

std::string CStream::suffixRuleName(const char* suffix) const {
  if (!storedName_.empty()) return storedName_;
  std::string base = FileNamePart(path_);
  if (base.size() > std::strlen(suffix) && EndsWithNoCase(base, suffix)) {
    return base.substr(0, base.size() - std::strlen(suffix));
  }
  return base + "_extracted";
}
