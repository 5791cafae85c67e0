// kelpa.exe takes its arguments as UTF-16 (wmain), so that no name is lost to the ANSI code page
// before the tool sees it.
#pragma once

#include <string>
#include <vector>

// The arguments as 8-bit texts for the engine: all in the ANSI code page when every one converts
// exactly (the engine gets what it always got), otherwise all in UTF-8 and utf8 set, so that the
// engine's line must say --utf8=1. False when an argument cannot be had in UTF-8 either (a lone
// surrogate).
bool NarrowArguments(int argc, wchar_t** argv, std::vector<std::string>& out, bool& utf8);
