// UTF-16 to the engine's 8-bit texts: ANSI where it spells them exactly, else UTF-8.
#include "boundary/wide_line.h"

#include <windows.h>

#include <algorithm>
#include <exception>

namespace wide_line {

namespace {

// WideCharToMultiByte of the whole text with its terminator; usedDefault, when given, reports a
// character the code page had no form for.
bool Convert(UINT codePage, DWORD flags, const std::wstring& text, std::string& out,
             BOOL* usedDefault) {
  try {
    const int length = static_cast<int>(text.size()) + 1;
    const int size =
        WideCharToMultiByte(codePage, flags, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    out.assign(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, text.c_str(), length, &out[0], size, nullptr,
                            usedDefault) != size)
      return false;
    out.resize(static_cast<size_t>(size) - 1);
    return true;
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    return false;
  }
}

}  // namespace

bool ToAnsiExactly(const std::wstring& text, std::string& out) {
  const UINT codePage = GetACP();
  // UTF-8 as the ANSI code page spells every character, and takes neither the flag nor the
  // used-default query.
  if (codePage == CP_UTF8) return ToUtf8(text, out);
  BOOL usedDefault = FALSE;
  return Convert(codePage, WC_NO_BEST_FIT_CHARS, text, out, &usedDefault) && !usedDefault;
}

bool ToUtf8(const std::wstring& text, std::string& out) {
  if (Convert(CP_UTF8, WC_ERR_INVALID_CHARS, text, out, nullptr)) return true;
  // Systems before Vista know no flag for refusing a lone surrogate; they convert it to U+FFFD,
  // a name that opens no file.
  return GetLastError() == ERROR_INVALID_FLAGS && Convert(CP_UTF8, 0, text, out, nullptr);
}

void AppendUtf8Option(std::string& line) {
  // The engine's splitter toggles on every double quote byte; no byte of a UTF-8 character is one.
  if (std::count(line.begin(), line.end(), '"') % 2 != 0) line += '"';
  line += ' ';
  line += Utf8Option;
}

bool NarrowTexts(const std::vector<std::wstring>& texts, std::vector<std::string>& out,
                 bool& utf8) {
  utf8 = false;
  try {
    out.assign(texts.size(), std::string());
    for (size_t i = 0; i < texts.size() && !utf8; ++i) {
      if (!ToAnsiExactly(texts[i], out[i])) utf8 = true;
    }
    if (!utf8) return true;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!ToUtf8(texts[i], out[i])) return false;
    }
    return true;
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    return false;
  }
}

}  // namespace wide_line
