// The catalogue's fields that embed Windows structures or ask Windows: the printer settings and
// the temporary folder of the InitRecord, and the LOGFONT of the FontRecord.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "ansi/code_page.h"
#include "ansi/record_hooks.h"
#include "ansi/record_walk.h"
#include "ansi/text_conversion.h"
#include "boundary/record_allocator.h"
#include "boundary/windows_family.h"

namespace ansi {

namespace {

void ReleaseBlock(unsigned char* wide, const FieldRule& rule) {
  records::Release(ReadPointer(wide, rule.wideOffset));
}

// ---- printer settings: DEVMODEA (up to dmDisplayFrequency) -> DEVMODEW ---------------------

constexpr std::size_t kDevModeAUsed = offsetof(DEVMODEA, dmDisplayFrequency) + 4;
constexpr std::size_t kDevModeWBlock = 220;
// The fixed fields between the two names, and those after the form name, keep their order.
constexpr std::size_t kHeadA = offsetof(DEVMODEA, dmSpecVersion), kHeadW = offsetof(DEVMODEW, dmSpecVersion);
constexpr std::size_t kHeadBytes = offsetof(DEVMODEA, dmFormName) - kHeadA;
constexpr std::size_t kTailA = offsetof(DEVMODEA, dmLogPixels), kTailW = offsetof(DEVMODEW, dmLogPixels);
constexpr std::size_t kTailBytes = kDevModeAUsed - kTailA;
static_assert(kDevModeAUsed == 124 && sizeof(DEVMODEW) == kDevModeWBlock, "DEVMODE layouts");
static_assert(kHeadA == 32 && kHeadW == 64 && kHeadBytes == 38, "dmSpecVersion to dmCollate");
static_assert(offsetof(DEVMODEW, dmFormName) == 102 && kTailA == 102 && kTailW == 166,
              "dmFormName and dmLogPixels");
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) + 4 == 188, "converted part of DEVMODEW");

bool ConvertPrinterSettings(const FieldCall& call) {
  const auto* host = static_cast<const unsigned char*>(HostPointer(call, call.rule.offset));
  if (!host) return true;
  auto* wide = static_cast<unsigned char*>(records::Allocate(kDevModeWBlock));
  if (!wide) return false;
  // Names that fill their 32 bytes have no terminator; they are read to the end of the array.
  bool ok = FixedAnsiToWide(reinterpret_cast<const char*>(host + offsetof(DEVMODEA, dmDeviceName)),
                            CCHDEVICENAME,
                            reinterpret_cast<wchar_t*>(wide + offsetof(DEVMODEW, dmDeviceName)),
                            CCHDEVICENAME) &&
            FixedAnsiToWide(reinterpret_cast<const char*>(host + offsetof(DEVMODEA, dmFormName)),
                            CCHFORMNAME,
                            reinterpret_cast<wchar_t*>(wide + offsetof(DEVMODEW, dmFormName)),
                            CCHFORMNAME);
  if (!ok) {
    records::Release(wide);
    return false;
  }
  std::memcpy(wide + kHeadW, host + kHeadA, kHeadBytes);
  std::memcpy(wide + kTailW, host + kTailA, kTailBytes);
  WritePointer(call.wide, call.rule.wideOffset, wide);
  return true;
}

// ---- InitRecord 124: a text, or for records of 124 bytes or less the temporary folder -----

bool TemporaryFolderText(wchar_t** out) {
  *out = nullptr;
  bool win9x = windows::IsWindows9x(OperatingSystemVersion());
  DWORD n = windows::TemporaryFolder(nullptr, 0, win9x);  // the size, terminator included
  if (n == 0) return GetLastError() != ERROR_NOT_ENOUGH_MEMORY;
  auto* wide = static_cast<wchar_t*>(records::Allocate(2 * (static_cast<std::size_t>(n) + 1)));
  if (!wide) return false;
  DWORD got = windows::TemporaryFolder(wide, n + 1, win9x);
  if (got == 0 || got > n) {
    // The folder changed between the two queries, or cannot be had: no text.
    records::Release(wide);
    return got != 0 || GetLastError() != ERROR_NOT_ENOUGH_MEMORY;
  }
  *out = wide;
  return true;
}

bool ConvertTemporaryFolderUnlessNewer(const FieldCall& call) {
  wchar_t* wide = nullptr;
  bool ok = call.hostSize > 124
                ? AnsiToWideText(static_cast<const char*>(HostPointer(call, call.rule.offset)), &wide)
                : TemporaryFolderText(&wide);
  if (!ok) return false;
  WritePointer(call.wide, call.rule.wideOffset, wide);
  return true;
}

// ---- FontRecord 6: LOGFONTA -> LOGFONTW ----------------------------------------------------

constexpr std::size_t kFaceA = offsetof(LOGFONTA, lfFaceName), kFaceW = offsetof(LOGFONTW, lfFaceName);
static_assert(kFaceA == 28 && kFaceW == 28 && sizeof(LOGFONTA) == 60 && sizeof(LOGFONTW) == 92,
              "LOGFONT layouts");

bool ConvertLogFont(const FieldCall& call) {
  const unsigned char* host = call.host + call.rule.offset;
  unsigned char* wide = call.wide + call.rule.wideOffset;
  std::memcpy(wide, host, kFaceA);
  return FixedAnsiToWide(reinterpret_cast<const char*>(host + kFaceA), LF_FACESIZE,
                         reinterpret_cast<wchar_t*>(wide + kFaceW), LF_FACESIZE);
}

}  // namespace

const FieldHook kPrinterSettings{"PrinterSettings", false, ConvertPrinterSettings, ReleaseBlock};
const FieldHook kTemporaryFolderUnlessNewer{"TemporaryFolderUnlessNewer", false,
                                            ConvertTemporaryFolderUnlessNewer, ReleaseBlock};
const FieldHook kLogFont{"LogFont", false, ConvertLogFont, nullptr};

}  // namespace ansi
