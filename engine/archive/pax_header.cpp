#include "engine/archive/pax_header.h"

#include "engine/archive/tar_layout.h"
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

std::string PathRecord(const std::string& name) {
  // " path=" + name + "\n" after the length; the length's own digits may carry it to one more
  // digit (a record of 99 bytes without them is 101 with them), so settle on a fixed point.
  const std::string body = " path=" + name + "\n";
  size_t digits = DecimalDigits(body.size());
  while (DecimalDigits(body.size() + digits) != digits) ++digits;
  return std::to_string(body.size() + digits) + body;
}

std::string HeaderName(const std::string& name) {
  const std::string full = NamePrefix + name;
  return full.substr(0, utf8::FittingPrefix(full, tar::NameWidth - 1));
}

}  // namespace pax
