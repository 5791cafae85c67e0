// From UTF-16 to the engine's 8-bit texts, for the engine's Windows callers (the compress job
// and kelpa.exe). The texts go in the ANSI code page whenever that spells them all exactly, which
// is what the engine has always been given; only texts the code page cannot spell go in UTF-8,
// all of them, and the command then says so (--utf8=1, CCommandOptions::utf8).
#pragma once

#include <string>
#include <vector>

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

// The texts of one command, in one spelling: all in the ANSI code page when every one converts
// exactly, otherwise all in UTF-8 and utf8 set (utf8 tells which, and so how the engine's
// messages are spelled). False when a text cannot be had in UTF-8 either (a lone surrogate) or
// memory runs out.
bool NarrowTexts(const std::vector<std::wstring>& texts, std::vector<std::string>& out,
                 bool& utf8);

}  // namespace wide_line
