/*
 * Converts all arguments to one encoding, trying the ANSI code page first; the first inexact
 * conversion ends that pass, and every argument is redone in UTF-8.
 */
#include "tools/kelpa/wide_arguments.h"

#include "platform/win32/wide_line.h"

bool NarrowArguments(int argc, wchar_t** argv, std::vector<std::string>& out, bool& utf8) {
  out.assign(static_cast<size_t>(argc > 0 ? argc : 0), std::string());
  utf8 = false;
  for (int i = 0; i < argc && !utf8; ++i) {
    if (!wide_line::ToAnsiExactly(argv[i], out[i])) utf8 = true;
  }
  if (!utf8) return true;
  for (int i = 0; i < argc; ++i) {
    if (!wide_line::ToUtf8(argv[i], out[i])) return false;
  }
  return true;
}
