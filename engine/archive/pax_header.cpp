// Pax extended headers: the path record written, and every record read in layers.
#include "engine/archive/pax_header.h"

#include <cstring>

#include "engine/archive/tar_layout.h"
#include "engine/common/kelpa_exception.h"
#include "platform/utf8.h"

namespace pax {


namespace {

size_t DecimalDigits(size_t n) {
  size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

bool NeedsPathRecord(const std::string& name) { return utf8::HasNonAscii(name); }

std::string RecordText(const std::string& key, const std::string& value) {
  // " key=value\n" after the length; the length's own digits may carry it to one more digit (a
  // record of 99 bytes without them is 101 with them), so settle on a fixed point.
  const std::string body = " " + key + "=" + value + "\n";
  // The guess starts from the body alone and can only grow: a 98-byte body tries 2 digits, but 98
  // + 2 = 100 needs 3, and 98 + 3 = 101 holds.
  size_t digits = DecimalDigits(body.size());
  while (DecimalDigits(body.size() + digits) != digits) ++digits;
  return std::to_string(body.size() + digits) + body;
}

std::string PathRecord(const std::string& name) { return RecordText("path", name); }

std::string TimeValue(const EntryTime& time) {
  constexpr uint32_t Billion = 1000000000u;
  // A count of a whole second or more is no fraction and is dropped, which also keeps part within
  // the nine digits that the padding below relies on.
  const uint32_t fraction = time.nanoseconds < Billion ? time.nanoseconds : 0;
  // Before 1970 the value counts back from 0: seconds -6 and 0.75 after them is -5.25.
  const bool negative = time.seconds < 0;
  // Adding 1 before negating keeps the lowest int64_t from overflowing; seconds -6 gives 5 + 1 =
  // 6.
  uint64_t whole = negative ? static_cast<uint64_t>(-(time.seconds + 1)) + 1 : static_cast<uint64_t>(time.seconds);
  uint32_t part = fraction;
  // Seconds -6 and 750000000 turn into 5 and 250000000. Seconds -1 and 500000000 leave whole at 0,
  // so the sign has to come from negative to give "-0.5".
  if (negative && fraction != 0) {
    whole -= 1;
    part = Billion - fraction;
  }
  std::string text = (negative ? "-" : "") + std::to_string(whole);
  if (part != 0) {
    std::string digits = std::to_string(part);
    // Leading zeros carry the place value: 5000000 becomes "005000000", then "005" once the
    // trailing zeros go.
    digits.insert(0, 9 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

std::string HeaderName(const std::string& name) {
  const std::string full = NamePrefix + name;
  return full.substr(0, utf8::FittingPrefix(full, tar::NameWidth - 1));
}


namespace {

[[noreturn]] void Damaged() { throw CKelpaException(msg::HeaderRead, ErrHeaderRead); }

constexpr uint64_t Limit = uint64_t{1} << 63;

// An empty range is refused, which is what rejects "-" and ".5" in ParseTime. out is written only
// on success.
bool ParseDigits(const char* p, const char* end, uint64_t& out) {
  if (p == end) return false;
  uint64_t n = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n >= Limit) return false;
  }
  out = n;
  return true;
}

}  // namespace

std::vector<Record> ParseRecords(const char* data, size_t size) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < size) {
    const char* rest = data + at;
    size_t left = size - at;
    if (rest[0] == '\0') {
      // Padding: only NULs may follow the last record.
      for (size_t i = 0; i < left; ++i) {
        if (rest[i] != '\0') Damaged();
      }
      break;
    }
    // The blank must come within the first 24 bytes, so data without one is refused without a scan
    // to its end.
    const char* blank = static_cast<const char*>(std::memchr(rest, ' ', left < 24 ? left : 24));
    uint64_t length = 0;
    if (!blank || !ParseDigits(rest, blank, length)) Damaged();
    // The record holds at least its digits, the blank, "k=" and the newline.
    size_t head = static_cast<size_t>(blank - rest) + 1;
    // These bounds keep rest[length - 1] inside the data and the byte count for the "=" search
    // positive. The shortest record is "5 k=\n": head 2 plus 3.
    if (length < head + 3 || length > left) Damaged();
    if (rest[length - 1] != '\n') Damaged();
    const char* text = blank + 1;
    const char* textEnd = rest + length - 1;
    // The first "=" splits the text and the length alone sets its end, so a value may itself hold
    // "=" or a newline. In "12 path=abc\n" the text starts at byte 3 and the next record at 12.
    const char* equals = static_cast<const char*>(std::memchr(text, '=', textEnd - text));
    if (!equals || equals == text) Damaged();
    records.push_back(Record{std::string(text, equals), std::string(equals + 1, textEnd)});
    at += static_cast<size_t>(length);
  }
  return records;
}

bool ParseUnsigned(const std::string& value, uint64_t& out) {
  return ParseDigits(value.data(), value.data() + value.size(), out);
}

bool ParseTime(const std::string& value, EntryTime& out) {
  const char* p = value.data();
  const char* end = p + value.size();
  bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* dot = static_cast<const char*>(std::memchr(p, '.', end - p));
  uint64_t seconds = 0;
  if (!ParseDigits(p, dot ? dot : end, seconds) || seconds > (uint64_t{1} << 62)) return false;
  uint32_t nanoseconds = 0;
  if (dot) {
    uint32_t scale = 100000000;
    // The first digit weighs 100000000; after nine digits scale is 0, so later ones add nothing
    // but must still be digits. A dot with nothing after it reads as a zero fraction.
    for (const char* f = dot + 1; f != end; ++f) {
      if (*f < '0' || *f > '9') return false;
      nanoseconds += static_cast<uint32_t>(*f - '0') * scale;
      scale /= 10;
    }
  }
  out.seconds = static_cast<int64_t>(seconds);
  out.nanoseconds = nanoseconds;
  if (negative) {
    // Before 1970 the fraction counts back from the second: -5.25 is 0.75 after -6.
    out.seconds = -out.seconds;
    if (nanoseconds != 0) {
      out.seconds -= 1;
      out.nanoseconds = 1000000000u - nanoseconds;
    }
  }
  return true;
}

// For a repeated key the last record wins, within one header and across calls. Records before a
// bad sparse number stay applied when this throws.
void CAttributes::apply(const std::vector<Record>& records) {
  for (const Record& r : records) {
    if (r.key == "GNU.sparse.offset" || r.key == "GNU.sparse.numbytes") {
      uint64_t n = 0;
      if (!ParseUnsigned(r.value, n)) Damaged();
      (r.key == "GNU.sparse.offset" ? sparseOffsets_ : sparseLengths_).push_back(n);
    } else {
      // An empty value is stored, not erased: find needs it there to hide the same key in the
      // layer below.
      values_[r.key] = r.value;
    }
  }
}

const std::string* CAttributes::find(const std::string& key) const {
  auto it = values_.find(key);
  if (it != values_.end()) return it->second.empty() ? nullptr : &it->second;
  return under_ ? under_->find(key) : nullptr;
}

const std::vector<uint64_t>& CAttributes::sparseOffsets() const {
  // Both lists are tested so that offsets and lengths come from the same layer: an entry with
  // offsets alone must not be paired with global lengths.
  if (sparseOffsets_.empty() && sparseLengths_.empty() && under_) return under_->sparseOffsets();
  return sparseOffsets_;
}

const std::vector<uint64_t>& CAttributes::sparseLengths() const {
  if (sparseOffsets_.empty() && sparseLengths_.empty() && under_) return under_->sparseLengths();
  return sparseLengths_;
}

// A stored removal counts as content, so a layer that only removes keys is not empty.
bool CAttributes::empty() const {
  return values_.empty() && sparseOffsets_.empty() && sparseLengths_.empty() && (!under_ || under_->empty());
}

}  // namespace pax
