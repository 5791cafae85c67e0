// From command-line text to words, and from words to the options every command reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/front/command_line.h"
#include "engine/common/kelpa_exception.h"
#include "tests/support/parse_helpers.h"

namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SeparatesAtEveryWhiteSpaceOutsideQuotes) {
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"a\tb\nc\vd\fe\rf g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"  cfz  a.tgz   b  ", {"cfz", "a.tgz", "b"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x \"\"", {"", "x", ""}},
      {"a\"\"b", {"ab"}},
      {"\"a b", {"a b"}},            // an unclosed quote runs to the end
      {"x \"a\tb\" y", {"x", "a\tb", "y"}},
      // Shift_JIS pairs travel whole, whatever their trail byte.
      {"\x83\x5C\x83\x5C \x82\xA0\"\x81\x40 \"", {"\x83\x5C\x83\x5C", "\x82\xA0\x81\x40 "}},
      {"\x81", {"\x81"}},            // a lead byte at the very end is copied alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.text), c.words) << "text: " << c.text;
  }
  EXPECT_EQ(SplitCommandLine(nullptr), Words{});
}

TEST(SplitCommandLine, WordsHaveNoLengthLimit) {
  const std::string longWord(3 * 4096 + 7, 'q');
  EXPECT_EQ(SplitCommandLine(("c " + longWord + " z").c_str()), (Words{"c", longWord, "z"}));
}

// Files in the working directory of the test, removed again at the end.
class ResponseFiles : public ::testing::Test {
protected:
  void write(const std::string& name, const std::string& content) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    names_.push_back(name);
  }
  void TearDown() override {
    for (const auto& n : names_) std::remove(n.c_str());
  }

private:
  std::vector<std::string> names_;
};

TEST_F(ResponseFiles, ReadWholeFileKeepsEveryByte) {
  const std::string bytes("a\0b\r\n\xff", 6);
  write("front_whole.bin", bytes);
  std::string content;
  ASSERT_TRUE(ReadWholeFile("front_whole.bin", content));
  EXPECT_EQ(content, bytes);
  EXPECT_FALSE(ReadWholeFile("front_missing.bin", content));
  EXPECT_FALSE(ReadWholeFile(".", content));  // a directory has no content to read
}

TEST_F(ResponseFiles, ExpandsOneLevelInPlace) {
  write("front_outer.rsp", "cf a.tar\r\n\"two words\"\n@front_inner.rsp\n");
  write("front_inner.rsp", "never read");
  Words words;
  ASSERT_TRUE(ExpandResponseFiles("-v @front_outer.rsp last", words));
  EXPECT_EQ(words, (Words{"-v", "cf", "a.tar", "two words", "@front_inner.rsp", "last"}));
  EXPECT_EQ(ParseLine("@front_outer.rsp"), "c archive=a.tar files=two words,@front_inner.rsp type=1");

  write("front_empty.rsp", "");
  ASSERT_TRUE(ExpandResponseFiles("x @front_empty.rsp a.tar", words));
  EXPECT_EQ(words, (Words{"x", "a.tar"}));

  EXPECT_FALSE(ExpandResponseFiles("c @front_missing.rsp", words));
  EXPECT_FALSE(ExpandResponseFiles("c @", words));
  EXPECT_EQ(ParseLine("cf a.tar @front_missing.rsp"), "error 801c: commandline split error");
}

// Lines and the options they parse into.
const std::vector<LineCase> kFilledLines = {
      // The export job's line.
      {"cfz \"C:\\tmp\\report.pdf.tgz\" \"report.pdf\"",
       "c archive=C:\\tmp\\report.pdf.tgz files=report.pdf type=2"},
      {"-cfz a.tgz b", "c archive=a.tgz files=b type=2"},
      {"c a.tar b c", "c archive=a.tar files=b,c type=1"},
      // Commands, and extract or list without files.
      {"x a.tar", "x archive=a.tar files=* type=1"},
      {"l a.tar", "l archive=a.tar files=* type=1"},
      {"t a.tar", "l archive=a.tar files=* type=1"},
      {"p a.tar f1", "x archive=a.tar files=f1 type=1 print"},
      {"xo out\\ a.tar", "x archive=a.tar files=*@out\\ type=1"},
      // Compression letters and their digits.
      {"-z9 a.tgz b", "- archive=a.tgz files=b type=2 digit=9"},
      {"cz0 a.tgz b", "c archive=a.tgz files=b type=2 digit=0"},
      {"cZ a.tar.Z b", "c archive=a.tar.Z files=b type=3"},
      {"cZ3 a.tar.Z b", "c archive=a.tar.Z files=b type=3 digit=3"},
      {"cB a.tbz b", "c archive=a.tbz files=b type=6"},
      {"cB1 a.tbz b", "c archive=a.tbz files=b type=6 digit=1"},
      {"cz9 a.tgz b -z", "c archive=a.tgz files=b type=2"},
      {"G a.gz b", "- archive=a.gz files=b type=4 makeTar=0"},
      {"cBG a.bz2 b", "c archive=a.bz2 files=b type=7 makeTar=0"},
      {"cGB2 a.bz2 b", "c archive=a.bz2 files=b type=7 digit=2 makeTar=0"},
      // Long options: names compared exactly, values read as atoi reads them.
      {"c a.tar b --message-loop", "c archive=a.tar files=b type=1"},
      {"c a.tar b --message-loop=0", "c archive=a.tar files=b type=1 messageLoop=0"},
      {"c a.tar b --use-directory=0 --display-dialog=1",
       "c archive=a.tar files=b type=1 useDirectory=0 displayDialog=1"},
      {"c a.tar b \"--display-dialog= +7x\" --use-directory=no",
       "c archive=a.tar files=b type=1 useDirectory=0 displayDialog=1"},
      {"c a.tar b --use-directory=99999999999999999999", "c archive=a.tar files=b type=1"},
      {"c a.tar b --Message-Loop=0 --other=1 --=3", "c archive=a.tar files=b type=1"},
      {"c a.tar b --bzip2=5", "c archive=a.tar files=b type=6 digit=5"},
      {"cz a.tar b --bzip2", "c archive=a.tar files=b type=2"},
      {"c a.tar b --bzip2=12", "c archive=a.tar files=b type=6"},
      // xz and zstd: J with its digit, --xz and --zstd with their levels, and G for a single
      // file; the kinds that are only read still parse, for create to refuse them by name.
      {"cJ a.txz b", "c archive=a.txz files=b type=9"},
      {"cJ0 a.txz b", "c archive=a.txz files=b type=9 digit=0"},
      {"cJ9G a.xz b", "c archive=a.xz files=b type=8 digit=9 makeTar=0"},
      {"cGJ a.xz b", "c archive=a.xz files=b type=8 makeTar=0"},
      {"c a.txz b --xz=3", "c archive=a.txz files=b type=9 digit=3"},
      {"c a.tzst b --zstd=19", "c archive=a.tzst files=b type=11 digit=19"},
      {"c a.tzst b --zstd=0", "c archive=a.tzst files=b type=11"},
      {"cG a.zst b --zstd=1", "c archive=a.zst files=b type=10 digit=1 makeTar=0"},
      {"cz a.tzst b --zstd=3 --threads=4", "c archive=a.tzst files=b type=11 digit=3 threads=4"},
      {"c a.tar b --zstd=20", "error 801c: Invalid Arguments"},
      {"c a.tar b --zstd=-1", "error 801c: Invalid Arguments"},
      {"c a.tar b --xz=10", "error 801c: Invalid Arguments"},
      {"c a.tar b --lzma=1", "c archive=a.tar files=b type=13"},
      {"c a.tar b --lzip=1", "c archive=a.tar files=b type=15"},
      {"cG a b --lz4=1", "c archive=a files=b type=16 makeTar=0"},
      // --threads: 1 to 64, or 0 for the stream's own choice; anything else is refused.
      {"cz a.tgz b --threads=4", "c archive=a.tgz files=b type=2 threads=4"},
      {"cz a.tgz b --threads=64 --threads=1", "c archive=a.tgz files=b type=2 threads=1"},
      {"cz a.tgz b --threads=0", "c archive=a.tgz files=b type=2"},
      {"cz a.tgz b --threads=many", "c archive=a.tgz files=b type=2"},
      {"cz a.tgz b --threads=65", "error 801c: Invalid Arguments"},
      {"cz a.tgz b --threads=-2", "error 801c: Invalid Arguments"},
      // Base directories: a word ending in a backslash, before the arguments it applies to.
      {"c a.tar d1\\ b d2\\sub\\ c e", "c archive=a.tar files=b@d1\\,c@d2\\sub\\,e@d2\\sub\\ type=1"},
      {"c base\\ a.tar b", "c archive=a.tar files=b@base\\ type=1"},
      {"cf dir\\ b", "c archive=dir\\ files=b type=1"},
      {"c a.tar -fo b.tar base c", "c archive=b.tar files=c@base type=1"},
      {"cof base a.tar c", "c archive=a.tar files=c@base type=1"},
      // Ignored letters, and those that skip what follows them.
      {"cVIiRSaeg a.tar b", "c archive=a.tar files=b type=1"},
      // v makes create and extract name their entries and list its long lines.
      {"cvf a.tar b", "c archive=a.tar files=b type=1 verbose"},
      {"tv a.tar", "l archive=a.tar files=* type=1 verbose"},
      {"cA a.tar b", "c archive=a.tar files=b type=1"},
      {"cAz a.tar b", "c archive=a.tar files=b type=1"},
      {"cU5z a.tar b", "c archive=a.tar files=b type=2"},
      {"cUz a.tar b", "c archive=a.tar files=b type=2"},
      {"cNz 20 a.tar b", "c archive=a.tar files=b type=1"},
      {"cb 20 a.tar b", "c archive=a.tar files=b type=1"},
      // N and b with no word left take nothing, and the walk ends with the list.
      {"c a.tar b -N", "c archive=a.tar files=b type=1"},
      {"c a.tar b -bN", "c archive=a.tar files=b type=1"},
      // Plain words: "-" alone, empty words, and names that look like letters.
      {"c a.tar -", "c archive=a.tar files=- type=1"},
      {"c a.tar \"\"", "c archive=a.tar files= type=1"},
      {"c \"\" a.tar b", "c archive=a.tar files=b type=1"},
      {"c a.tar x", "c archive=a.tar files=x type=1"},
      {"c a.tar -x", "x archive=a.tar files=* type=1"},
};

// Lines and the error each raises.
const std::vector<LineCase> kFailingLines = {
      {"", "error 8019: Archive File is not specified."},
      {"c", "error 8019: Archive File is not specified."},
      {"x", "error 8019: Archive File is not specified."},
      {"c a.tar", "error 8019: no file to archive is specified."},
      {"z a.tar", "error 8019: no file to archive is specified."},
      {"c base\\", "error 8019: Archive File is not specified."},
      {"cf", "error 801c: 'f' follow no directory name"},
      {"c a.tar b -f", "error 801c: 'f' follow no directory name"},
      {"cff a.tar", "error 801c: 'f' follow no directory name"},
      {"co", "error 801c: 'o' follow no directory name"},
      {"cfo a.tar", "error 801c: 'o' follow no directory name"},
      {"-z12 a.tgz b", "error 801c: Invalid Arguments"},
      {"c1 a.tar b", "error 801c: Invalid Arguments"},
      {"c- a.tar b", "error 801c: Invalid Arguments"},
      {"cq a.tar b", "error 801c: Invalid Arguments"},
      {"c a.tar b --", "error 801c: Invalid Arguments"},
      {"c a.tar b -y", "error 801c: Invalid Arguments"},
      {"c @front_missing.rsp", "error 801c: commandline split error"},
};

// The long options of the everyday tar work, and the rule of unknown names in the command
// language: passed over, as callers of the DLL have always had them.
const std::vector<LineCase> kTarUserLines = {
      {"x a.tar --exclude=*.o --exclude=CVS/", "x archive=a.tar files=* type=1 exclude=*.o exclude=CVS/"},
      {"x a.tar \"--exclude=a b\" --exclude=", "x archive=a.tar files=* type=1 exclude=a b exclude="},
      {"x a.tar --strip-components=2", "x archive=a.tar files=* type=1 strip=2"},
      {"x a.tar --strip-components=-1", "error 801c: Invalid Arguments"},
      {"x a.tar --keep-old-files=1", "x archive=a.tar files=* type=1 existing=1"},
      {"x a.tar --skip-old-files=1", "x archive=a.tar files=* type=1 existing=2"},
      {"x a.tar --keep-newer-files=1", "x archive=a.tar files=* type=1 existing=3"},
      // The last choice holds; taking one back leaves the others.
      {"x a.tar --keep-old-files=1 --skip-old-files=1", "x archive=a.tar files=* type=1 existing=2"},
      {"x a.tar --keep-old-files=1 --keep-old-files=0", "x archive=a.tar files=* type=1"},
      {"x a.tar --keep-old-files=1 --skip-old-files=0", "x archive=a.tar files=* type=1 existing=1"},
      {"x a.tar --frobnicate=1 --exclude --null", "x archive=a.tar files=* type=1"},
};

TEST(ParseCommandLine, FillsTheOptionsFromTheWords) { ExpectParses(kFilledLines); }

TEST(ParseCommandLine, TakesTheTarUsersOptions) { ExpectParses(kTarUserLines); }

TEST(ParseCommandLine, RaisesEachCommandLineError) { ExpectParses(kFailingLines); }

// The options the words parse into, described; or "error CODE: MESSAGE".
std::string ParseWords(const Words& words) {
  CCommandOptions options;
  try {
    ParseCommandWords(options, words);
  } catch (const CKelpaException& e) {
    std::ostringstream s;
    s << "error " << std::hex << e.code << ": " << e.message;
    return s.str();
  }
  return Describe(options);
}

TEST(ParseCommandWords, TakesTheWordsOfALineAsTheLineDoes) {
  for (const auto* table : {&kFilledLines, &kFailingLines}) {
    for (const LineCase& c : *table) {
      EXPECT_EQ(ParseWords(SplitCommandLine(c.line)), c.parsed) << "line: " << c.line;
    }
  }
}

TEST(ParseCommandWords, KeepsEveryCharacterOfAWord) {
  const struct {
    Words words;
    const char* parsed;
  } cases[] = {
      {{"cf", "a.tar", "a\"b.txt"}, "c archive=a.tar files=a\"b.txt type=1"},
      {{"cf", "a \"q\" .tar", "two words", "tab\there"},
       "c archive=a \"q\" .tar files=two words,tab\there type=1"},
      {{"c", "a.tar", "dir with blanks\\", "b"}, "c archive=a.tar files=b@dir with blanks\\ type=1"},
      {{"cz", "a.tgz", "b", "--threads=2"}, "c archive=a.tgz files=b type=2 threads=2"},
      {{"cf", "a.tar", ""}, "c archive=a.tar files= type=1"},
      {{}, "error 8019: Archive File is not specified."},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWords(c.words), c.parsed) << ShownLine(c.words);
}

TEST_F(ResponseFiles, AreExpandedAmongWords) {
  write("front_words.rsp", "cf a.tar \"two words\"\n");
  EXPECT_EQ(ParseWords({"@front_words.rsp", "b c"}), "c archive=a.tar files=two words,b c type=1");
  EXPECT_EQ(ParseWords({"cf", "a.tar", "@front_missing.rsp"}), "error 801c: commandline split error");
}

// Where words are taken whole, so is each line of a response file: a name with blanks stays one
// name, a line end written on Windows is a line end, and an empty line names nothing.
TEST_F(ResponseFiles, AreLinesOfWholeWordsWhereTheWordsAreWhole) {
  write("front_lines.rsp", "cf\r\na.tar\n\n two \"words\" \r\n--exclude=*.o\nlast");
  WordRules rules;
  rules.responseFileLines = true;
  CCommandOptions options;
  ParseCommandWords(options, {"@front_lines.rsp", "b c"}, rules);
  EXPECT_EQ(Describe(options), "c archive=a.tar files= two \"words\" ,last,b c type=1 exclude=*.o");
  EXPECT_THROW(ParseCommandWords(options, {"cf", "a.tar", "@front_missing.rsp"}, rules), CKelpaException);
}

// The lists of --files-from: one name a line (or NUL-separated with --null=1, which may come
// after it), in the place of the option, with the base directory in force there.
TEST_F(ResponseFiles, ListsOfNamesBecomeFileArgumentsWhereTheyStand) {
  write("front_names.lst", "a b\r\n\nsub/c\n");
  write("front_names0.lst", std::string("x\ny\0\0z", 6));
  using namespace std::string_literals;
  const struct {
    const char* line;
    std::string parsed;
  } cases[] = {
      {"c a.tar first --files-from=front_names.lst last", "c archive=a.tar files=first,a b,sub/c,last type=1"},
      {"c a.tar -o base\\ --files-from=front_names.lst", "c archive=a.tar files=a b@base\\,sub/c@base\\ type=1"},
      {"c a.tar --files-from=front_names0.lst --null=1", "c archive=a.tar files=x\ny,z type=1"},
      {"c a.tar --files-from=front_names0.lst", "c archive=a.tar files=x,y\0\0z type=1"s},
      {"c a.tar --files-from=front_names.lst --files-from=front_names0.lst --null=1",
       "c archive=a.tar files=a b\r\n\nsub/c\n,x\ny,z type=1"},
      {"x a.tar --files-from=front_missing.lst", "error 8025: can't read the list of names[front_missing.lst]"},
      {"x a.tar --files-from=.", "error 8025: can't read the list of names[.]"},
      // The archive is checked first: a broken line reads no list (standard input least of all).
      {"c --files-from=front_missing.lst", "error 8019: Archive File is not specified."},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLine(c.line), c.parsed) << "line: " << c.line;
}

// Where unknown names are refused (the tool's own words), a name the parser does not know and
// one of its own without a value fail before anything runs; the command language passes both.
TEST(ParseCommandWords, RefusesUnknownLongOptionsWhenAsked) {
  WordRules rules;
  rules.refuseUnknownOptions = true;
  const struct {
    Words words;
    const char* parsed;
  } cases[] = {
      {{"xf", "a.tar", "--frobnicate=1"}, "error 801c: unknown option '--frobnicate'"},
      {{"xf", "a.tar", "--lzop"}, "error 801c: unknown option '--lzop'"},
      {{"--lzop=1", "xf", "a.tar"}, "error 801c: unknown option '--lzop'"},
      {{"cf", "a.tar", "b", "--zstd"}, "error 801c: option '--zstd' wants a value: --zstd=VALUE"},
      {{"xf", "a.tar", "--exclude"}, "error 801c: option '--exclude' wants a value: --exclude=VALUE"},
      {{"xf", "a.tar", "--use-directory"}, "error 801c: option '--use-directory' wants a value: --use-directory=VALUE"},
      {{"xf", "a.tar", "--exclude=x", "--null=1"}, "x archive=a.tar files=* type=1 exclude=x"},
  };
  for (const auto& c : cases) {
    CCommandOptions options;
    std::string got;
    try {
      ParseCommandWords(options, c.words, rules);
      got = Describe(options);
    } catch (const CKelpaException& e) {
      std::ostringstream s;
      s << "error " << std::hex << e.code << ": " << e.message;
      got = s.str();
    }
    EXPECT_EQ(got, c.parsed) << ShownLine(c.words);
    EXPECT_EQ(ParseWords(c.words).find("error"), std::string::npos)
        << "the command language passes " << ShownLine(c.words);
  }
}

TEST(ShownLine, QuotesTheWordsThatWouldOtherwiseSplitOrVanish) {
  const struct {
    Words words;
    const char* line;
    bool splitsBack;
  } cases[] = {
      {{}, "", true},
      {{"cfz", "a.tgz", "b"}, "cfz a.tgz b", true},
      {{"cq", "a b", "", "t\tab", "x\n"}, "cq \"a b\" \"\" \"t\tab\" \"x\n\"", true},
      // Shown as it is: a word with a quote does not split back into itself.
      {{"a\"b"}, "a\"b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownLine(c.words), c.line);
    if (c.splitsBack) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
  }
}

}  // namespace
