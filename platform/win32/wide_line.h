// From UTF-16 to the engine's 8-bit command line, for the engine's Windows callers (the compress
// job and kelpa.exe). The line goes in the ANSI code page whenever that spells it exactly, which
// is what the engine has always been given; only a line the code page cannot spell goes in UTF-8,
// with the word --utf8=1 that tells the engine so.
#pragma once

#include <string>

namespace wide_line {

inline constexpr const char* Utf8Option = "--utf8=1";

// text in the ANSI code page. False when a character has no exact form there (it would become
// '?', a wildcard to the engine, or a look-alike, and name another file), or memory runs out.
bool ToAnsiExactly(const std::wstring& text, std::string& out);

// text in UTF-8. False for a lone surrogate, which UTF-8 cannot spell, or when memory runs out.
bool ToUtf8(const std::wstring& text, std::string& out);

// Adds the word --utf8=1 at the end of an 8-bit command line. A line that ends inside double
// quotes gets a closing quote first, so that the option is a word of its own (the quote adds
// nothing to the word it closes).
void AppendUtf8Option(std::string& line);

// The engine's command line for line: in the ANSI code page when it converts exactly, otherwise
// in UTF-8 with --utf8=1 added (utf8 tells which, and so how the engine's messages are spelled).
// False when neither conversion can be made.
bool EngineLine(const std::wstring& line, std::string& out, bool& utf8);

}  // namespace wide_line
