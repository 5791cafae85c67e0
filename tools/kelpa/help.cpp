// kelpa --help: the usage line, the letters from the parser's table, the long options.
#include "tools/kelpa/help.h"

#include <cstring>
#include <string>

#include "engine/front/command_line.h"

namespace help {

// Builds the text of kelpa --help from three fixed blocks and two tables. Write prints the blocks
// in order, with the parser's letter table after the first and this table of long options after
// the second. Both tables go through Row, which lines up the label column; long options pass
// through OptionRow first, which adds the default and GNU tar's spelling and wraps the text. Rows
// appear in the order they have here. The table only documents: the help test compares its names
// and defaults with what the parser does, so a change to either side needs the other.
const LongOption kLongOptions[] = {
    {"use-directory", "0|1", "1", "0: store and extract only the last part of each name", nullptr},
    {"display-dialog", "0|1", "0",
     "1: show progress (a line on standard error when it is a terminal, the dialog on Windows);"
     " Ctrl-C or Cancel stops the command",
     nullptr},
    {"message-loop", "0|1", "1",
     "0: a caller of the DLL that passes a window runs the command on its own thread;"
     " no effect here",
     nullptr},
    {"bzip2", "N", nullptr, "bzip2, as B; N 1-9 is the level", "-j"},
    {"xz", "N", nullptr, "xz, as J; N 0-9 is the level", "-J"},
    {"zstd", "N", nullptr, "zstd: .tar.zst (.zst with G); N 1-19 is the level, 0 the default 3", "--zstd"},
    {"lzma", "N", nullptr, "lzma (.lzma): read by every command, not written by c", "--lzma"},
    {"lzip", "N", nullptr, "lzip (.lz): read by every command, not written by c", "--lzip"},
    {"lz4", "N", nullptr, "lz4 (.lz4): read by every command, not written by c", nullptr},
    {"threads", "N", "0",
     "gzip, bzip2, xz and zstd compression on N threads, 1 to 64; 0: as many as the"
     " process may run on, at most 8. The bytes written are the same whatever N",
     nullptr},
    {"utf8", "0|1", "0",
     "1: the line and its names are UTF-8 (Windows: any name works; create adds a pax"
     " header for names above 0x7F)",
     nullptr},
    {"exclude", "PATTERN", nullptr,
     "leave out the names PATTERN matches (c, x, t, p; again for more): a pattern without"
     " '/' matches any one part of a name, and a folder left out takes its contents",
     "--exclude=PATTERN"},
    {"files-from", "FILE", nullptr,
     "the FILEs to take, one a line, from FILE ('-': standard input)", "-T FILE"},
    {"null", "0|1", "0", "1: the names of --files-from end with a NUL (find -print0)", "--null"},
    {"strip-components", "N", "0",
     "x: take N leading parts off each name (and a hard link's target); an entry with no"
     " more is passed over",
     "--strip-components=N"},
    {"keep-old-files", "0|1", "0",
     "1: x keeps a file that exists, and fails at the end naming the first", "-k"},
    {"skip-old-files", "0|1", "0", "1: x keeps a file that exists, silently", "--skip-old-files"},
    {"keep-newer-files", "0|1", "0",
     "1: x keeps a file that exists and is as new as the entry or newer", "--keep-newer-files"},
    {"dereference", "0|1", "0",
     "1: create follows symbolic links and stores what they lead to, as tar -h does"
     " (Windows always follows them)",
     "-h"},
    {"numeric-owner", "0|1", "0",
     "1: extract as root gives entries their recorded user and group numbers, not the"
     " ids their names have here",
     "--numeric-owner"},
};
// Taken from the array, so a new row is counted by itself. Code that sees only the header needs
// it, because the array is declared there without a size.
const int kLongOptionCount = static_cast<int>(sizeof kLongOptions / sizeof kLongOptions[0]);

namespace {

// Written as it stands, with no wrapping, so each line has to be broken by hand within the 80
// columns the help test allows. Its last line is the heading of the letter rows, which Write
// prints directly after it.
constexpr const char* kIntro =
    "kelpa: the archive engine of kelpa.dll on the command line. It creates tar\n"
    "archives, plain or compressed with gzip, bzip2, xz or zstd, and single .gz,\n"
    ".bz2, .xz and .zst files; it extracts, lists and prints tar, cpio, ar and RPM\n"
    "archives and single compressed files, plain or compressed with gzip, bzip2,\n"
    "compress (.Z), xz, lzma, lzip, zstd or lz4, finding the kind from the content.\n"
    "\n"
    "usage: kelpa [TOOL OPTION...] LETTERS ARCHIVE [FILE...] [-LETTERS] [--NAME=N]...\n"
    "\n"
    "The first word holds the command and its letters, with or without a leading\n"
    "'-' (cfz and -cfz are the same); a later word that begins with '-' holds more\n"
    "letters. Letters that take a word (f, o, N, b) take the next words in turn:\n"
    "cfo a.tar dir. The first other word is the archive, unless f named it; the rest\n"
    "are FILEs, which may hold the wildcards * and ?.\n"
    "\n"
    "Letters (any other character is an error, \"Invalid Arguments\"):\n";

// The leading newline sets this block off from the letter rows above, and its last line is the
// heading for the long options that follow.
constexpr const char* kMiddle =
    "\n"
    "Base directories: o DIR, or a word ending in a backslash (dir\\, quoted in a\n"
    "POSIX shell: 'dir\\'), makes DIR the base of the FILEs after it: create takes\n"
    "them from there and stores names relative to it, extract writes under it.\n"
    "\n"
    "Options of the command language (later words, --NAME=VALUE; the tool refuses a\n"
    "name it does not know, where a caller of the DLL has it passed over):\n";

// The examples are aligned by hand; a longer command on the left moves its tar counterpart to the
// right and counts toward the 80 columns.
constexpr const char* kTail =
    "\n"
    "Tool options (before the command):\n"
    "  --buffer N     run as a caller of the DLL sees it: all text into a buffer of\n"
    "                 N characters, printed at the end, with the engine's full report\n"
    "  --line TEXT    hand TEXT to the engine as the command line, unchanged\n"
    "  --             the words after it all go to the engine\n"
    "  -h, --help     this text\n"
    "  --version      the tool's version\n"
    "\n"
    "Examples, with GNU tar beside them:\n"
    "  kelpa czf a.tgz dir              tar czf a.tgz dir\n"
    "  kelpa cBf a.tar.bz2 dir          tar cjf a.tar.bz2 dir\n"
    "  kelpa cJf a.tar.xz dir           tar cJf a.tar.xz dir\n"
    "  kelpa cf a.tar.zst dir --zstd=3  tar --zstd -cf a.tar.zst dir\n"
    "  kelpa xf a.tgz                   tar xzf a.tgz\n"
    "  kelpa xf a.tgz -o out/           tar xzf a.tgz -C out\n"
    "  kelpa xf a.tgz 'dir/*.txt'       tar xzf a.tgz --wildcards 'dir/*.txt'\n"
    "  kelpa tf a.tgz | tail -n +2      tar tzf a.tgz   (kelpa adds the sizes)\n"
    "  kelpa pf a.tgz dir/notes.txt     tar xzOf a.tgz dir/notes.txt\n"
    "  kelpa cGzf notes.gz notes.txt    gzip -c notes.txt >notes.gz\n"
    "  kelpa tvf a.tgz                  tar tvzf a.tgz\n"
    "  kelpa czf - dir | ssh h kelpa xf -      tar czf - dir | ssh h tar xzf -\n"
    "  kelpa xf a.tgz --exclude='*.o'   tar xzf a.tgz --exclude='*.o'\n"
    "  kelpa xf a.tgz --keep-old-files=1  tar xzkf a.tgz\n"
    "\n"
    "The archive '-' is standard input (x, t, p) or standard output (c, never a\n"
    "terminal). v names each entry as c and x take it (on standard error when the\n"
    "archive or the data is on standard output). A FILE pattern of x, t or p that\n"
    "matches no entry is reported after the walk, and the command fails. Names from\n"
    "an archive show control characters escaped (\\n, \\t, \\033).\n"
    "\n"
    "Errors are one line on standard error: kelpa: MESSAGE: ARCHIVE (0xCODE).\n"
    "Exit status: 0 done; the low byte of the engine's error code (24 the archive\n"
    "does not open, 25 no archive or no files named, 28 a wrong command line,\n"
    "32 cancelled, ...); 1 the tool itself failed; 2 the tool was called wrongly.\n"
    "docs/cli.md has them all.\n";

// Prints one line and does no wrapping: the caller has to pass text that fits. The text starts at
// column labelWidth + 2, counted from 0, as long as the label is shorter than labelWidth.
void Row(std::ostream& out, const std::string& label, const char* text, size_t labelWidth) {
  out << "  " << label;
  // A label that fills the column or overruns it still gets two blanks, so it never runs into the
  // text; that line's text just starts further right. "--keep-newer-files=0|1 (0)" is exactly 26
  // characters, so its text starts at column 30 instead of 28.
  out << (label.size() < labelWidth ? std::string(labelWidth - label.size(), ' ') : "  ");
  out << text << "\n";
}

// Long texts go on as indented lines of their own, broken at blanks.
void OptionRow(std::ostream& out, const LongOption& option) {
  // The help test searches for this label in one piece, as "--name=values (default)", so it is
  // kept out of the wrapping and its form has to match the test's.
  std::string label = std::string("--") + option.name + "=" + option.values;
  // An option with a null default shows no parentheses, as in "--bzip2=N".
  if (option.defaultValue) label += std::string(" (") + option.defaultValue + ")";
  std::string text = option.text;
  // Added before the wrapping, so the tar spelling counts toward the width and may itself move to,
  // or be split across, the next line.
  if (option.tarSpelling) text += std::string(" [tar ") + option.tarSpelling + "]";
  constexpr size_t kLabelWidth = 26;
  // Two blanks of indent, 26 for the label and 52 for the text make 80 columns. A label of 26 or
  // more uses up two or more of them: the first line of --keep-newer-files breaks after 50
  // characters and comes to exactly 80.
  constexpr size_t kTextWidth = 78 - kLabelWidth;
  bool first = true;
  while (!text.empty()) {
    // The search starts at index 52, one past the last character that fits, so a blank there
    // allows a full line of 52. A remainder of 52 or fewer is taken whole.
    size_t cut = text.size() <= kTextWidth ? text.size() : text.rfind(' ', kTextWidth);
    // With no blank to break at, the word is cut at 52 characters. A cut of 0 would erase nothing
    // and the loop would never end.
    if (cut == std::string::npos || cut == 0) cut = std::min(text.size(), kTextWidth);
    // Later lines pass an empty label, which Row pads to 26 blanks, so they start at column 28
    // under the text of a label that fits.
    Row(out, first ? label : "", text.substr(0, cut).c_str(), kLabelWidth);
    // The blank at the break stays at the front of the remainder; it is stripped next, or the
    // following line would start one column too far in.
    text.erase(0, cut);
    while (!text.empty() && text[0] == ' ') text.erase(0, 1);
    first = false;
  }
}

}  // namespace

// Neither flushes nor checks the stream; a caller that wants to know whether the text got out does
// both, as the tool does for --help.
void Write(std::ostream& out) {
  out << kIntro;
  for (size_t i = 0; i < kCommandLetterCount; ++i) {
    // These rows are not wrapped. After the indent and a label column of 19, a text in the
    // parser's table has 59 characters before it passes column 80.
    Row(out, kCommandLetters[i].label, kCommandLetters[i].text, 19);
  }
  out << kMiddle;
  for (const LongOption& option : kLongOptions) OptionRow(out, option);
  out << kTail;
}

}  // namespace help
