// kelpa --help against the parser: every character the parser takes as a letter is documented
// and nothing else is, the long options documented are exactly those the parser knows, each
// changes the parse, and its documented default is what the parse has without it.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/parse_helpers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_files.h"
#include "tools/kelpa/help.h"

namespace {

std::string HelpText() {
  std::ostringstream out;
  help::Write(out);
  return out.str();
}

// ParseLine, with every field a long option can set.
std::string ParseAll(const std::string& line) {
  CCommandOptions options;
  try {
    ParseCommandLine(options, line.c_str());
  } catch (const CKelpaException& e) {
    return "error " + e.message;
  }
  return Describe(options) + (options.utf8 ? " utf8=1" : "");
}

// True when the parser takes c as a letter of the first word. The words after it feed the
// letters that take a word.
bool ParserAccepts(char c) {
  const std::string result = ParseLine(std::string("x") + c + " w1 w2 w3");
  return result.find("Invalid Arguments") == std::string::npos;
}

TEST(Help, DocumentsExactlyTheLettersTheParserAccepts) {
  std::set<char> documented;
  for (size_t i = 0; i < kCommandLetterCount; ++i) {
    for (const char* c = kCommandLetters[i].letters; *c; ++c) {
      EXPECT_TRUE(documented.insert(*c).second) << "'" << *c << "' in two rows";
    }
  }
  std::set<char> accepted;
  for (int c = 0x21; c < 0x7F; ++c) {
    if (c == '"') continue;  // a quote, not a letter: it changes how the line is split
    if (ParserAccepts(static_cast<char>(c))) accepted.insert(static_cast<char>(c));
  }
  EXPECT_EQ(std::string(documented.begin(), documented.end()),
            std::string(accepted.begin(), accepted.end()));
}

TEST(Help, DocumentsExactlyTheLongOptionsTheParserKnows) {
  std::set<std::string> documented;
  for (int i = 0; i < help::kLongOptionCount; ++i) {
    EXPECT_TRUE(documented.insert(help::kLongOptions[i].name).second)
        << "--" << help::kLongOptions[i].name << " documented twice";
  }
  const std::vector<std::string> names = LongOptionNames();
  const std::set<std::string> known(names.begin(), names.end());
  for (const std::string& name : known) {
    EXPECT_TRUE(documented.count(name)) << "the parser knows --" << name << ", the help leaves it out";
  }
  for (const std::string& name : documented) {
    EXPECT_TRUE(known.count(name)) << "the help documents --" << name << ", the parser ignores it";
  }
}

TEST(Help, EveryLongOptionChangesTheParseAndItsDefaultDoesNot) {
  // --null shows only in how a list of names is read: the line for it has one, whose two
  // lines hold a NUL.
  CScratchDir dir;
  const std::string list = dir / "names.lst";
  WriteFile(list, std::string("a\0b\nc", 5));
  for (int i = 0; i < help::kLongOptionCount; ++i) {
    const help::LongOption& option = help::kLongOptions[i];
    const std::string base = std::string(option.name) == "null" ? "x a.tar \"--files-from=" + list + "\"" : "x a.tar";
    const std::string plain = ParseAll(base);
    const std::string prefix = base + " --" + option.name + "=";
    if (option.defaultValue) {
      EXPECT_EQ(plain, ParseAll(prefix + option.defaultValue)) << option.name << " default";
    }
    bool changes = false;
    for (const char* value : {"0", "1", "5"}) changes = changes || ParseAll(prefix + value) != plain;
    EXPECT_TRUE(changes) << "--" << option.name << " changes nothing the parser keeps";
  }
}

TEST(Help, ShowsEveryRowWithinEightyColumns) {
  const std::string text = HelpText();
  for (size_t i = 0; i < kCommandLetterCount; ++i) {
    EXPECT_NE(text.find(std::string("  ") + kCommandLetters[i].label + " "), std::string::npos)
        << kCommandLetters[i].label;
  }
  for (int i = 0; i < help::kLongOptionCount; ++i) {
    std::string label = std::string("--") + help::kLongOptions[i].name + "=" + help::kLongOptions[i].values;
    if (help::kLongOptions[i].defaultValue) {
      label += std::string(" (") + help::kLongOptions[i].defaultValue + ")";
    }
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
