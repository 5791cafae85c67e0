// Which entries the reading commands take: a file pattern selects a name or what lies in the
// folder it names, an exclude pattern any run of whole components, strip takes leading
// components off, and the patterns that selected nothing are reported; the escaped form of
// names shown to a person. (The same rules against GNU tar: tests/tools/tar_user_test.sh.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/name_patterns.h"
#include "engine/common/shown_text.h"
#include "engine/read/selection.h"

namespace {

TEST(NamePatterns, AFilePatternSelectsTheNameOrWhatItsFolderHolds) {
  const struct {
    const char* pattern;
    const char* name;
    bool selects;
  } cases[] = {
      {"d", "d/", true},          {"d", "d/a", true},           {"d", "d", true},
      {"d", "dd/a", false},       {"d", "x/d", false},          {"d/", "d/a", true},
      {"e/a/", "e/a", true},      {"d/sub", "d/sub/deep/e", true}, {"d\\sub", "d/sub/x", true},
      {"d/s*", "d/sub/x", true},  {"*.txt", "a/b.txt", true},   {"*.txt", "a.txt/x", true},
      {"?", "a/b", true},         {"a?", "a/b", false},         {"", "/etc", false},
      {"", "", true},             {"d/*", "d/", true},  // the whole-name match as always
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_patterns::SelectsName(c.pattern, c.name), c.selects) << c.pattern << " " << c.name;
  }
}

TEST(NamePatterns, AnExcludePatternMatchesAnyRunOfWholeComponents) {
  const struct {
    const char* pattern;
    const char* name;
    bool excludes;
  } cases[] = {
      {"a", "d/a", true},          {"a", "a/x", true},          {"a", "d/ab", false},
      {"sub/b", "d/sub/b", true},  {"sub/b", "d/sub/bc", false}, {"d", "d/", true},
      {"d", "e/d/x", true},        {"*.o", "x/y.o", true},      {"*.o", "x.o/y", true},
      {"s*", "d/sub/", true},      {"d/s*", "d/sub/b", true},   {"*b", "d/sub/", true},
      // A folder's own separator is not matched, as tar does not: "sub/" leaves out nothing.
      {"sub/", "d/sub/", false},   {"sub/", "d/sub/x", false},  {"", "d/", false},
      {"x\\y", "a/x/y", true},     {"?", "ab/c", true},         {"??", "a/bc", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_patterns::ExcludesName(c.pattern, c.name), c.excludes) << c.pattern << " " << c.name;
  }
}

TEST(NamePatterns, StripTakesWholeLeadingComponents) {
  const struct {
    const char* name;
    int count;
    const char* left;
  } cases[] = {
      {"a/b/c", 0, "a/b/c"}, {"a/b/c", 1, "b/c"},  {"a/b/c", 2, "c"},  {"a/b/c", 3, ""},
      {"a/b/c", 9, ""},      {"/a//b\\c", 2, "c"}, {"./a/b", 1, "a/b"}, {"d/", 1, ""},
      {"d/sub/", 1, "sub/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_patterns::StripComponents(c.name, c.count), c.left) << c.name << " " << c.count;
  }
}

TEST(ShownText, EscapesEveryControlCharacterAndNothingElse) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[31mred", "\\033[31mred"},
      {std::string("nul\0x", 5), "nul\\000x"},
      {"\a\b\v\f\x7f\x01", "\\a\\b\\v\\f\\177\\001"},
      {"\xc3\xa4\x83\x40", "\xc3\xa4\x83\x40"},  // characters of the names' spelling
#ifdef _WIN32
      {"dir\\name", "dir\\name"},  // the separator, as it is
#else
      {"back\\slash", "back\\\\slash"},  // doubled, as tar shows it
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.text;
  EXPECT_EQ(ShownName("a\nb", false), "a\nb") << "a caller of the DLL gets every byte";
}

// The options of a command with the patterns given.
CCommandOptions WithPatterns(const std::vector<std::string>& patterns) {
  CCommandOptions options;
  for (const std::string& p : patterns) options.fileList.push_back(FileSpec{p, ""});
  return options;
}

TEST(Selection, TheFirstPatternThatSelectsDecidesAndEveryOneThatDoesIsFound) {
  CCommandOptions options = WithPatterns({"d/*.txt", "d/a.txt", "e", "never", "n?ver", "e"});
  CSelection selection(options);
  EXPECT_EQ(selection.select("d/a.txt"), 0);
  EXPECT_EQ(selection.select("e/x"), 2);
  EXPECT_EQ(selection.select("z"), -1);
  std::ostringstream out;
  CCommandContext context(out);
  try {
    selection.throwIfUnmatched(context);
    FAIL() << "two patterns matched nothing";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrNotFound);
    EXPECT_EQ(e.message, "not found in archive: never\nnot found in archive: n?ver");
  }
  EXPECT_EQ(context.unmatchedPatterns, (std::vector<std::string>{"never", "n?ver"}));
}

TEST(Selection, TheStarOfACommandThatNamesNoFilesIsNeverNotFound) {
  CCommandOptions options;
  options.fileList.push_back(FileSpec{"*", "", true});
  CSelection selection(options);
  std::ostringstream out;
  CCommandContext context(out);
  EXPECT_NO_THROW(selection.throwIfUnmatched(context));
}

// A long list of names (--files-from) is looked up, not matched one by one: the folders of a
// deep name are looked up only as deep as the deepest name of the list, and the answer is the
// one the patterns would give in order.
TEST(Selection, ALongListOfNamesIsLookedUp) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("dir/file" + std::to_string(i));
  names.push_back("dir");
  CCommandOptions options = WithPatterns(names);
  CSelection selection(options);
  std::string deep = "dir";
  for (int i = 0; i < 30000; ++i) deep += "/x";
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(selection.select("dir/file" + std::to_string(i)), i);
  EXPECT_EQ(selection.select(deep), 20000);
  EXPECT_EQ(selection.select("dir/file7/inside"), 7);
  EXPECT_EQ(selection.select("dirt"), -1);
  std::ostringstream out;
  CCommandContext context(out);
  EXPECT_NO_THROW(selection.throwIfUnmatched(context));
}

TEST(Selection, ExcludesWhatAnyExcludePatternMatches) {
  CCommandOptions options = WithPatterns({"*"});
  options.excludePatterns = {"*.o", "CVS"};
  CSelection selection(options);
  EXPECT_TRUE(selection.excluded("src/a.o"));
  EXPECT_TRUE(selection.excluded("src/CVS/Entries"));
  EXPECT_FALSE(selection.excluded("src/a.c"));
}

}  // namespace
