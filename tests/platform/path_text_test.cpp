// The text of engine paths: parts, components, joins, the entry-name match and the directories
// along a path, in the ANSI code page, under code page 932 and in UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

using Parts = std::vector<std::string>;

TEST(PathText, DirectoryAndFileNameParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* file;
  } cases[] = {
      {"a.txt", "", "a.txt"},        {"dir\\a.txt", "dir", "a.txt"},
      {"dir/a.txt", "dir", "a.txt"}, {"a\\b/c\\d", "a\\b/c", "d"},
      {"a/b\\c", "a/b", "c"},        {"\\a.txt", "\\", "a.txt"},
      {"/a.txt", "/", "a.txt"},      {"C:\\x\\y", "C:\\x", "y"},
      {"dir\\", "dir", ""},          {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.file) << c.path;
  }
}

TEST(PathText, ComponentsAndTheDirectoriesAlongAPath) {
  const struct {
    const char* path;
    Parts all;
    Parts named;
    Parts prefixes;
  } cases[] = {
      {"", {""}, {}, {}},
      {"a", {"a"}, {"a"}, {"a"}},
      {"a//b\\", {"a", "", "b", ""}, {"a", "b"}, {"a", "a/", "a//b", "a//b\\"}},
      {"/x", {"", "x"}, {"x"}, {"/x"}},
      {"./a/./b", {".", "a", ".", "b"}, {"a", "b"}, {".", "./a", "./a/.", "./a/./b"}},
      {"C:\\w\\d", {"C:", "w", "d"}, {"C:", "w", "d"}, {"C:", "C:\\w", "C:\\w\\d"}},
      {"a/b\\c", {"a", "b", "c"}, {"a", "b", "c"}, {"a", "a/b", "a/b\\c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathComponents(c.path), c.all) << c.path;
    EXPECT_EQ(NamedComponents(c.path), c.named) << c.path;
    EXPECT_EQ(DirectoryPrefixes(c.path), c.prefixes) << c.path;
  }
}

TEST(PathText, JoinsOfTheEngineAndOfThePlatformsWalks) {
  struct Case {
    const char* base;
    const char* name;
    const char* joinPath;
    const char* joinComponent;
  } cases[] = {
      {"", "a.txt", "a.txt", "a.txt"},
      {"C:\\work", "a.txt", "C:\\work\\a.txt", "C:\\work\\a.txt"},
      {"C:\\work\\", "a.txt", "C:\\work\\a.txt", "C:\\work\\a.txt"},
      // The engine's join always puts its own separator after a '/'; a walk keeps the one there.
      {"work/", "a.txt", "work/\\a.txt", "work/a.txt"},
      {"work", "\\abs\\a.txt", "\\abs\\a.txt", "work\\\\abs\\a.txt"},
      {"work", "D:\\x", "D:\\x", "work\\D:\\x"},
      {"work", "D:x", "work\\D:x", "work\\D:x"},
      {"work", "/a.txt", "work\\/a.txt", "work\\/a.txt"},
      {"work", "*.*", "work\\*.*", "work\\*.*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.base, c.name), c.joinPath) << c.base << " + " << c.name;
    EXPECT_EQ(JoinComponent(c.base, c.name), c.joinComponent) << c.base << " + " << c.name;
  }
}

TEST(PathText, LastCharacters) {
  EXPECT_TRUE(EndsWithCharacter("dir\\", '\\'));
  EXPECT_FALSE(EndsWithCharacter("dir/", '\\'));
  EXPECT_FALSE(EndsWithCharacter("", '\\'));
  EXPECT_TRUE(EndsWithSeparator("dir/"));
  EXPECT_TRUE(EndsWithSeparator("\\"));
  EXPECT_FALSE(EndsWithSeparator("dir"));
  EXPECT_FALSE(EndsWithSeparator(""));
}

TEST(PathText, ToForwardSlashes) {
  std::string s = "a\\b\\\\c/d\\";
  ToForwardSlashes(s);
  EXPECT_EQ(s, "a/b//c/d/");
}

TEST(PathText, MatchName) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},
      {"*", "any/thing", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "dir/a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "a.c", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "", false},
      {"dir\\*", "dir/x", true},
      {"dir/*", "dir\\x", true},
      {"dir/x", "dir/x", true},
      {"ABC", "abc", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"**", "x", true},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(PathText, MakeDirectoriesCreatesEveryLevelSilently) {
  CScratchDir scratch;
  const std::string top = scratch.str();
  MakeDirectories(top + "/a/b\\c");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.native() / "a" / "b" / "c"));
  MakeDirectories(top + "/a/b\\c");  // exists: nothing happens, nothing reported
  MakeDirectories(top + "/a/b/c/");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.native() / "a" / "b" / "c"));
}

// Code page 932 (Shift_JIS): the trail byte of U+8868 is 0x5C, the code of '\'. Runs only when
// the process's code page has that lead byte (the Windows build under a Japanese locale).
class DoubleByte : public ::testing::Test {
protected:
  void SetUp() override {
    if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "code page without double-byte characters";
  }
};

const std::string Hyo = "\x95\x5C";  // one character, its second byte 0x5C

TEST_F(DoubleByte, TrailByteIsNoSeparator) {
  EXPECT_EQ(DirectoryPart("d\\" + Hyo), "d");
  EXPECT_EQ(FileNamePart("d\\" + Hyo), Hyo);
  EXPECT_EQ(DirectoryPart(Hyo + "\\x"), Hyo);
  EXPECT_EQ(FileNamePart(Hyo), Hyo);
  EXPECT_EQ(JoinPath(Hyo, "x"), Hyo + "\\x");
  EXPECT_EQ(JoinComponent(Hyo, "x"), Hyo + "\\x");
  EXPECT_EQ(JoinComponent(Hyo + "\\", "x"), Hyo + "\\x");
  EXPECT_EQ(PathComponents("d\\" + Hyo + "/x"), (Parts{"d", Hyo, "x"}));
  EXPECT_EQ(NamedComponents(Hyo + "\\\\" + Hyo), (Parts{Hyo, Hyo}));
  EXPECT_EQ(DirectoryPrefixes(Hyo + "\\x"), (Parts{Hyo, Hyo + "\\x"}));
  EXPECT_FALSE(EndsWithCharacter("d" + Hyo, '\\'));
  EXPECT_FALSE(EndsWithSeparator("d" + Hyo));
  EXPECT_TRUE(EndsWithCharacter("d" + Hyo + "\\", '\\'));
  std::string s = Hyo + "\\" + Hyo;
  ToForwardSlashes(s);
  EXPECT_EQ(s, Hyo + "/" + Hyo);
  EXPECT_TRUE(MatchName("?", Hyo));
  EXPECT_FALSE(MatchName("*\\", Hyo));
  EXPECT_FALSE(MatchName("\x95*", Hyo + "x"));  // 0x95 0x2A is one character, no star
}

// A base that does not exist yet is made level by level; a base that begins with a double-byte
// character is stepped through from that character on, and no folder is made of its lead byte.
TEST_F(DoubleByte, ABaseIsMadeByWholeCharacters) {
  CScratchDir scratch;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch.native());
  const std::string base = Hyo + "\\out";
  EXPECT_EQ(platform::MakeDirectoryBelow(base, "d"), platform::PlaceResult::Done);
  MakeDirectories(Hyo + "x\\y");
  platform::FileStatus status;
  EXPECT_TRUE(platform::GetFileStatus(base + "\\d", status) && status.isDirectory);
  EXPECT_TRUE(platform::GetFileStatus(Hyo + "x\\y", status) && status.isDirectory);
  std::filesystem::current_path(previous);
  size_t made = 0;
  for (const auto& e : std::filesystem::directory_iterator(scratch.native())) {
    (void)e;
    ++made;
  }
  EXPECT_EQ(made, 2u) << "a folder made of part of a character";
}

// Names in UTF-8 (--utf8=1): a character is its whole sequence, whatever the code page says of
// its bytes. In code page 932 the second byte of "т" (D1 82) is a lead byte, which would swallow
// the '\' after it. Runs in every code page, and matters most under code page 932.
const std::string Otchet = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // Отчёт
const std::string Hokoku = "\xE5\xA0\xB1\xE5\x91\x8A";                  // 報告
const std::string Page = "\xF0\x9F\x93\x84";                            // U+1F4C4

TEST(DoubleByteUtf8Names, CharactersAreWholeSequences) {
  const platform::CUtf8NamesScope utf8(true);
  EXPECT_EQ(DirectoryPart(Otchet + "\\" + Hokoku), Otchet);
  EXPECT_EQ(FileNamePart("\xD1\x82\\x"), "x");
  EXPECT_EQ(DirectoryPart("\xD1\x82\\x"), "\xD1\x82");
  EXPECT_EQ(NamedComponents("\xD1\x82\\x"), (Parts{"\xD1\x82", "x"}));
  EXPECT_TRUE(EndsWithCharacter("\xD1\x82\\", '\\'));
  std::string s = "\xD1\x82\\" + Page + "\\";
  ToForwardSlashes(s);
  EXPECT_EQ(s, "\xD1\x82/" + Page + "/");
  EXPECT_EQ(JoinPath("\xD1\x82", "x"), "\xD1\x82\\x");
  EXPECT_EQ(JoinComponent("\xD1\x82", "x"), "\xD1\x82\\x");

  struct Case {
    std::string pattern, name;
    bool matches;
  } cases[] = {
      {"\xD0\x9E\xD1\x82\xD1\x87?\xD1\x82 2026.pdf", Otchet + " 2026.pdf", true},  // Отч?т
      {"?.pdf", Hokoku.substr(0, 3) + ".pdf", true},
      {"??.pdf", Hokoku + ".pdf", true},
      {"?.pdf", Hokoku + ".pdf", false},
      {"? notes.txt", Page + " notes.txt", true},
      {"?? notes.txt", Page + " notes.txt", false},
      {"*\xE5\x91\x8A.pdf", Hokoku + ".pdf", true},
      {"dir\\?", "dir/" + Page, true},
      // A broken sequence is a character of its own and matches no part of a whole one.
      {"\xE5*", Hokoku, false},
      {"\xE5?", "\xE5" "x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchName(c.pattern, c.name), c.matches)
        << testing::PrintToString(c.pattern) << " against " << testing::PrintToString(c.name);
  }
}

}  // namespace
