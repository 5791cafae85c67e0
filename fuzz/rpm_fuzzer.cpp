// RPM packages: the lead and header structures that lead to the payload, then detection and
// reading of the payload. Each input is tried as a whole package and as the payload behind a
// valid lead with empty signature and main headers.
#include <string>

#include "fuzz/read_fuzz.h"

namespace {

// Lead (96 bytes, signature in header structure), an empty signature header (16 bytes, ends on a
// multiple of 8) and an empty main header (16 bytes): the payload starts at 128.
std::string PackageLead() {
  std::string lead(96, '\0');
  lead.replace(0, 4, "\xED\xAB\xEE\xDB");
  lead[4] = 3;
  lead[79] = 5;
  const std::string emptyHeader("\x8E\xAD\xE8\x01\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  return lead + emptyHeader + emptyHeader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkFile(data, size);
  static const std::string lead = PackageLead();
  std::string package = lead + std::string(reinterpret_cast<const char*>(data), size);
  fuzz::WalkFile(reinterpret_cast<const uint8_t*>(package.data()), package.size());
  return 0;
}
