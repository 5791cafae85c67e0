// The engine's command line: splitting into words, response files, the table of command
// letters, and parsing words into options.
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

// words with every word "@PATH" replaced by the words of the file PATH, one level deep (an "@"
// word inside a response file is taken as it is): its text split as a line is, or with lines
// each of its lines one word, whole (blanks and quotes kept, a "\r" before the line end
// dropped, empty lines none). False when a response file cannot be read or memory runs out;
// expanded then holds nothing useful.
bool ExpandResponseWords(const std::vector<std::string>& words, std::vector<std::string>& expanded,
                         bool lines = false);

// ExpandResponseWords of the words of the command line.
bool ExpandResponseFiles(const char* commandLine, std::vector<std::string>& words);

// What a command letter does to the parse.
enum class LetterEffect {
  Create,         // the command is 'c'
  Extract,        // the command is 'x'
  Print,          // the command is 'x', printing to the output
  List,           // the command is 'l'
  ArchiveName,    // the next word not yet taken is the archive
  BaseDirectory,  // the next word not yet taken is the base directory of the files after it
  Gzip,           // compression, with the level digit after the letter if one is written
  Compress,
  Bzip2,
  Xz,
  NoTar,          // no tar layer: the files' bytes go into the compressed stream alone
  Verbose,        // name each entry as it is taken; the list's long lines
  TakeWord,       // the next word not yet taken is the letter's value, not used; the rest of
                  // the word is not read
  SkipNext,       // ignored with the character after it
  SkipDigit,      // ignored with a digit after it
  Ignored,
};

// One row of the command letters: the parser looks every letter up here, and the tool's help
// prints the rows in this order, so that what is documented is what is parsed.
struct CommandLetter {
  const char* letters;  // every character the row stands for
  const char* label;    // how the help shows them ("t, l", "z[N]")
  const char* text;     // what the help says of them
  LetterEffect effect;
};

// The rows, in the help's order. Any character of a word of letters found in none of them is
// an error (0x801C "Invalid Arguments").
extern const CommandLetter kCommandLetters[];
extern const size_t kCommandLetterCount;

// The names of the long options the parser knows (--NAME=VALUE, "NAME" without the dashes), in
// the order it checks them; the parser ignores every other name unless told to refuse it. The
// tool's help is held against it.
std::vector<std::string> LongOptionNames();

// How the words of a command are read beyond the command language's own rules; a caller of the
// DLL gets none of these.
struct WordRules {
  // A response file's lines are its words (ExpandResponseWords with lines): the tool's words
  // are taken whole, and so are the names a list of them holds, blanks and all.
  bool responseFileLines = false;
  // A long option the parser does not know, or one of its own written without "=VALUE", fails
  // the parse (0x801C "unknown option '--NAME'", "option '--NAME' wants a value: ...") instead
  // of being passed over: whoever typed it meant it to act.
  bool refuseUnknownOptions = false;
};

// Fills options from words and runs nothing: expands the response files, walks the words,
// reads the lists of names that --files-from gives (one name a line, or NUL-separated with
// --null=1; "-" is standard input) into file arguments where the option stood, checks that an
// archive and (for create) files are named, maps the type code and stores the command. Running
// it is Run's (engine/front/run.h). Throws CKelpaException (0x801C, 0x8019, and 0x8025 "can't
// read the list of names[FILE]").
void ParseCommandWords(CCommandOptions& options, const std::vector<std::string>& words,
                       const WordRules& rules = WordRules());

// ParseCommandWords of the words of the command line (0x801C "commandline split error" when
// it cannot be split).
void ParseCommandLine(CCommandOptions& options, const char* commandLine);

// The words as a caller would write them on one line, for showing them: joined by blanks, a
// word that is empty or holds white space in double quotes. It splits back into the same words
// unless a word holds a double quote.
std::string ShownLine(const std::vector<std::string>& words);
