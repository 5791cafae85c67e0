// The behaviour every stream shares: reading behind a peek, the one rule of seek, the forward
// skip by reading and the extracted-name rules.
#include "engine/streams/stream.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/path_text.h"

namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The casts to unsigned char matter because std::tolower is undefined for negative values
    // other than EOF, which a signed char above 0x7F would give.
    unsigned char a = static_cast<unsigned char>(text[text.size() - n + i]);
    unsigned char b = static_cast<unsigned char>(suffix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

// Peeked bytes were counted in position_ when peek fetched them, so delivering them moves only
// lookaheadAt_. After a peek of 100 at the start, a read of 130 copies 100 held bytes, fetches 30
// more and leaves position_ at 130.
int CStream::read(void* buffer, int length) {
  const size_t held = lookahead_.size() - lookaheadAt_;
  if (held == 0 || length <= 0) {
    const int n = readContent(buffer, length);
    if (n > 0) position_ += n;
    return n;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  const int delivered = static_cast<int>(std::min<size_t>(held, static_cast<size_t>(length)));
  std::memcpy(out, lookahead_.data() + lookaheadAt_, static_cast<size_t>(delivered));
  lookaheadAt_ += static_cast<size_t>(delivered);
  if (lookaheadAt_ == lookahead_.size()) {
    lookahead_.clear();
    lookaheadAt_ = 0;
  }
  if (delivered == length) return delivered;
  // The rest comes from the content behind the peeked bytes; damage there shows at the next read.
  const int n = readContent(out + delivered, length - delivered);
  if (n <= 0) return delivered;
  position_ += n;
  return delivered + n;
}

int CStream::peek(const unsigned char*& data, int length) {
  // Dropping the consumed front makes size() count only unread bytes, which the loop and the
  // returned count rely on.
  if (lookaheadAt_ > 0) {
    lookahead_.erase(lookahead_.begin(), lookahead_.begin() + static_cast<std::ptrdiff_t>(lookaheadAt_));
    lookaheadAt_ = 0;
  }
  while (length > 0 && lookahead_.size() < static_cast<size_t>(length)) {
    const size_t have = lookahead_.size();
    lookahead_.resize(static_cast<size_t>(length));
    const int n = readContent(lookahead_.data() + have, length - static_cast<int>(have));
    // Cuts the buffer back to what arrived; a failure (-1) counts as zero bytes.
    lookahead_.resize(have + static_cast<size_t>(std::max(n, 0)));
    if (n > 0) position_ += n;
    if (n < 0 && have == 0) {
      data = nullptr;
      return -1;
    }
    if (n <= 0) break;
  }
  data = lookahead_.data();
  // An earlier, longer peek may have left more bytes than this call asks for.
  return static_cast<int>(std::min<size_t>(lookahead_.size(), static_cast<size_t>(std::max(length, 0))));
}

int CStream::write(const void* buffer, int length) {
  const int n = writeContent(buffer, length);
  if (n > 0) position_ += n;
  return n;
}

int64_t CStream::seek(int64_t offset, int origin) {
  const int64_t here = position();
  int64_t target;
  switch (origin) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      // Only a positive offset can overflow, since here is never negative.
      if (offset > 0 && here > INT64_MAX - offset) return -1;
      target = here + offset;
      break;
    case SEEK_END: {
      const int64_t length = contentLength();
      if (length < 0 || (offset > 0 && length > INT64_MAX - offset)) return -1;
      target = length + offset;
      break;
    }
    default:
      return -1;
  }
  if (target < 0) return -1;
  // Answered before the canSeekBack() test, so asking for the current position works on every
  // kind.
  if (target == here) return here;
  const int64_t held = static_cast<int64_t>(lookahead_.size() - lookaheadAt_);
  // The target lies within the peeked bytes, so no content is read.
  if (target > here && target - here <= held) {
    lookaheadAt_ += static_cast<size_t>(target - here);
    return target;
  }
  // Refused before anything is dropped, so that a stream that cannot go back loses nothing.
  if (target < here && !canSeekBack()) return -1;
  lookahead_.clear();
  lookaheadAt_ = 0;
  if (target == position_) return target;
  const int64_t reached = seekContent(target);
  // Stored even when the target was missed: from 100 towards 800 in a content of 500 bytes,
  // position_ becomes 500 and the seek answers -1.
  if (reached >= 0) position_ = reached;
  return reached == target ? target : -1;
}

// Skipping a compressed stream costs decompressing what is skipped; the scratch buffer only
// bounds how much is held at once.
int64_t CStream::seekContent(int64_t target) {
  // Works on a local count because readContent leaves position_ alone; seek stores the result.
  int64_t at = position_;
  if (target < at) return at;
  char scratch[16384];
  while (at < target) {
    const int want = static_cast<int>(std::min<int64_t>(target - at, sizeof scratch));
    const int got = readContent(scratch, want);
    if (got > 0) at += got;
    // A short read means the end or a failure, and the bytes it did deliver are already counted.
    if (got < want) break;
  }
  return at;
}

// Keeps the directories of path_, unlike suffixRuleName.
std::string CStream::extractedName() const {
  if (!storedName_.empty()) return storedName_;
  return path_ + "_extracted";
}

std::string CStream::suffixRuleName(const char* suffix) const {
  if (!storedName_.empty()) return storedName_;
  std::string base = FileNamePart(path_);
  // With the suffix ".gz", "a.tar.GZ" gives "a.tar", while a file named just ".gz" gives
  // ".gz_extracted" rather than an empty name.
  if (base.size() > std::strlen(suffix) && EndsWithNoCase(base, suffix)) {
    return base.substr(0, base.size() - std::strlen(suffix));
  }
  return base + "_extracted";
}
