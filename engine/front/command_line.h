// The engine's command line: splitting into words, response files, and parsing into options.
#pragma once

#include <string>
#include <vector>

#include "engine/common/command_options.h"

// The words of text. White space (blank, tab, line feed, vertical tab, form feed, carriage
// return) separates words outside double quotes; a double quote toggles the quoted state, is not
// copied, and the state carries over from one word to the next. A word written only as quotes
// is an empty word and is kept. Shift_JIS pairs are copied whole. Throws std::bad_alloc when
// memory runs out; words have no length limit.
std::vector<std::string> SplitCommandLine(const char* text);

// The whole content of the file at path (an engine path). False when its size cannot be taken,
// it cannot be opened, memory runs out, or fewer bytes than its size could be read.
bool ReadWholeFile(const std::string& path, std::string& content);

// The words of the command line with every word "@PATH" replaced by the words of the file PATH,
// one level deep (an "@" word inside a response file is taken as it is). False when a response
// file cannot be read or memory runs out; words then holds nothing useful.
bool ExpandResponseFiles(const char* commandLine, std::vector<std::string>& words);

// The names of the long options the parser knows (--NAME=N, "NAME" without the dashes), in the
// order it checks them; the parser ignores every other name. The tool's help is held against it.
std::vector<std::string> LongOptionNames();

// Fills options from the command line and runs nothing: splits and expands it, walks the words,
// checks that an archive and (for create) files are named, maps the type code and stores the
// command. Running it is Run's (engine/front/run.h). Throws CKelpaException (0x801C, 0x8019).
void ParseCommandLine(CCommandOptions& options, const char* commandLine);
