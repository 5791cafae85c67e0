// The adapter's text conversions between the ANSI code page and UTF-16.
#include "ansi/text_conversion.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "ansi/code_page.h"
#include "boundary/record_allocator.h"

namespace ansi {

bool AnsiToWideText(const char* text, wchar_t** out) {
  *out = nullptr;
  if (!text) return true;
  std::size_t n = std::strlen(text);
  if (n >= 0x7FFFFFFF / 2) return false;
  auto* wide = static_cast<wchar_t*>(records::Allocate(2 * (n + 1)));
  if (!wide) return false;
  // The terminator is converted with the text, so even an empty text reports one character.
  int units = MultiByteToWideChar(AdapterCodePage(), 0, text, static_cast<int>(n + 1), wide,
                                  static_cast<int>(n + 1));
  if (units == 0) {
    records::Release(wide);
    return false;
  }
  *out = wide;
  return true;
}

bool WideToAnsiText(const wchar_t* text, char** out) {
  *out = nullptr;
  if (!text) return true;
  std::size_t n = std::wcslen(text) + 1;
  if (n >= 0x7FFFFFFF / 4) return false;
  UINT codePage = AdapterCodePage();
  // Two bytes a unit hold every double-byte code page; a multi-byte one such as UTF-8 can need
  // more, so the buffer grows to what the conversion asks for.
  std::size_t bytes = 2 * n;
  int needed = WideCharToMultiByte(codePage, 0, text, static_cast<int>(n), nullptr, 0, nullptr,
                                   nullptr);
  if (needed > 0 && static_cast<std::size_t>(needed) > bytes) bytes = needed;
  auto* ansi = static_cast<char*>(records::Allocate(bytes));
  if (!ansi) return false;
  if (WideCharToMultiByte(codePage, 0, text, static_cast<int>(n), ansi, static_cast<int>(bytes),
                          nullptr, nullptr) == 0) {
    records::Release(ansi);
    return false;
  }
  *out = ansi;
  return true;
}

bool FixedAnsiToWide(const char* array, std::size_t arrayBytes, wchar_t* wide,
                     std::size_t wideUnits) {
  if (wideUnits == 0) return false;
  std::size_t n = strnlen(array, arrayBytes);
  std::memset(wide, 0, wideUnits * sizeof(wchar_t));
  if (n == 0) return true;
  // n bytes never make more than n units; convert into room for all of them, then keep what
  // fits before the terminator without splitting a surrogate pair.
  wchar_t units[256];
  if (n > sizeof units / sizeof units[0]) n = sizeof units / sizeof units[0];
  int got = MultiByteToWideChar(AdapterCodePage(), 0, array, static_cast<int>(n), units,
                                static_cast<int>(n));
  if (got <= 0) return false;
  std::size_t keep = static_cast<std::size_t>(got);
  if (keep > wideUnits - 1) {
    keep = wideUnits - 1;
    if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
  }
  std::memcpy(wide, units, keep * sizeof(wchar_t));
  return true;
}

}  // namespace ansi
