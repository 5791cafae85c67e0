// Path operations, stored names, the entry-name match and the file search.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive/paths.h"
#include "tests/support/create_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace create_test;

// The split falls at the last separator of either kind, so "a\b/c\d" gives "a\b/c" and "d". The
// separator belongs to neither part, except at the root, where "\a.txt" keeps "\" as its
// directory. A trailing separator leaves an empty file part.
TEST(Paths, DirectoryAndFileNameParts) {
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

// Each separator ends one part and nothing is merged: the three separators of "a//b\" give four
// parts, two of them empty. An empty path is still one empty part, and a leading separator shows
// up as an empty first part.
TEST(Paths, PathComponentsKeepEmptyParts) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(PathComponents(""), Parts{""});
  EXPECT_EQ(PathComponents("a"), Parts{"a"});
  EXPECT_EQ(PathComponents("a//b\\"), (Parts{"a", "", "b", ""}));
  EXPECT_EQ(PathComponents("/x"), (Parts{"", "x"}));
}

// A name replaces the base only when it starts with a backslash or with a drive followed by one;
// "D:x" and "/a.txt" are appended like relative names. Only a backslash at the end of the base
// counts as a separator already present, hence "work/\a.txt".
TEST(Paths, JoinPath) {
  struct Case {
    const char* base;
    const char* name;
    const char* joined;
  } cases[] = {
      {"", "a.txt", "a.txt"},
      {"C:\\work", "a.txt", "C:\\work\\a.txt"},
      {"C:\\work\\", "a.txt", "C:\\work\\a.txt"},
      {"work/", "a.txt", "work/\\a.txt"},
      {"work", "\\abs\\a.txt", "\\abs\\a.txt"},
      {"work", "D:\\x", "D:\\x"},
      {"work", "D:x", "work\\D:x"},
      {"work", "/a.txt", "work\\/a.txt"},
      {"work", "*.*", "work\\*.*"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JoinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

// The string is changed in place, one character for one: doubled separators stay doubled and a
// trailing one stays.
TEST(Paths, ToForwardSlashes) {
  std::string s = "a\\b\\\\c/d\\";
  ToForwardSlashes(s);
  EXPECT_EQ(s, "a/b//c/d/");
}

// The base is removed only where the found path begins with it, and with or without its closing
// backslash the result is the same. Thus "C:\work\src\main.c" under "C:\work\" becomes
// "src/main.c", while a path on drive D keeps its drive.
TEST(Paths, StoredName) {
  struct Case {
    const char* found;
    const char* argument;
    const char* base;
    // False reduces the stored name to its last component, as "dir\sub\f" becomes "f".
    bool useDirectory;
    // A directory's name gets one closing slash, even when useDirectory is false; "dir/", which
    // has one already, is not given a second.
    bool isDirectory;
    const char* stored;
  } cases[] = {
      {"a.txt", "a.txt", "", true, false, "a.txt"},
      {"C:\\data\\a.txt", "C:\\data\\a.txt", "", true, false, "C:/data/a.txt"},
      {"C:\\work\\src", "src", "C:\\work\\", true, true, "src/"},
      {"C:\\work\\src\\main.c", "src", "C:\\work\\", true, false, "src/main.c"},
      {"C:\\work\\src\\main.c", "src", "C:\\work\\", false, false, "main.c"},
      {"C:\\work\\src", "src", "C:\\work\\", false, true, "src/"},
      {"C:\\work\\a.txt", "a.txt", "C:\\work", true, false, "a.txt"},
      {"D:\\x\\a.txt", "D:\\x\\a.txt", "C:\\work", true, false, "D:/x/a.txt"},
      {"\\x\\a.txt", "\\x\\a.txt", "", true, false, "/x/a.txt"},
      {"..\\up\\a.txt", "..\\up\\a.txt", "", true, false, "../up/a.txt"},
      {"dir/", "dir/", "", true, true, "dir/"},
      {"dir\\sub\\f", "dir", "", false, false, "f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredName(c.found, c.argument, c.base, c.useDirectory, c.isDirectory), c.stored)
        << c.found << " | " << c.argument << " | " << c.base;
  }
}

// A star also crosses separators, so "*.txt" matches "dir/a.txt"; both slashes compare equal, and
// case matters. The long last case has no "b" to find: a matcher that retried every earlier star
// on failure would try a huge number of splits before saying no.
TEST(Paths, MatchName) {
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

class FileSearch : public ScratchDir {
protected:
  // Works on its own copy, so the caller's vector keeps the order of the search, which the
  // pre-order checks still need after the contents are compared.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(FileSearch, DirectoryComesBeforeItsWholeTree) {
  MakeDirectories("top\\sub\\deeper");
  WriteFile("top\\a.txt", "a");
  WriteFile("top\\sub\\b.txt", "b");
  WriteFile("top\\sub\\deeper\\c", "c");
  WriteFile("top\\.hidden", "h");
  std::vector<std::string> found = FindFiles("top");
  EXPECT_EQ(Sorted(found), (std::vector<std::string>{"top", "top\\.hidden", "top\\a.txt",
                                                     "top\\sub", "top\\sub\\b.txt",
                                                     "top\\sub\\deeper", "top\\sub\\deeper\\c"}));
  // Pre-order: every directory first, its contents right after it and before anything else.
  auto at = [&](const std::string& p) {
    // A path that was not found gives found.size(), one past the last valid index.
    return std::find(found.begin(), found.end(), p) - found.begin();
  };
  EXPECT_EQ(at("top"), 0);
  EXPECT_LT(at("top\\sub"), at("top\\sub\\b.txt"));
  // The directory holds a single file, so the two must be neighbours.
  EXPECT_EQ(at("top\\sub\\deeper") + 1, at("top\\sub\\deeper\\c"));
  auto sub = at("top\\sub");
  for (const char* inside : {"top\\sub\\b.txt", "top\\sub\\deeper", "top\\sub\\deeper\\c"}) {
    EXPECT_GT(at(inside), sub);
    // Three entries lie below "top\sub", so they must fill exactly the three places after it; a
    // larger distance means something from outside came between them.
    EXPECT_LE(at(inside), sub + 3);
  }
}

// The pattern applies to the names directly in "d", and a directory that matches brings its whole
// tree: "inner.bin" is listed for "*.txt" because "old.txt" is a directory.
TEST_F(FileSearch, WildcardsInTheLastComponent) {
  MakeDirectories("d\\old.txt");
  WriteFile("d\\old.txt\\inner.bin", "i");
  WriteFile("d\\a.txt", "a");
  WriteFile("d\\b.c", "b");
  WriteFile("d\\x1", "x");
  EXPECT_EQ(Sorted(FindFiles("d\\*.txt")),
            (std::vector<std::string>{"d\\a.txt", "d\\old.txt", "d\\old.txt\\inner.bin"}));
  EXPECT_EQ(FindFiles("d\\x?"), (std::vector<std::string>{"d\\x1"}));
  // All five entries, "inner.bin" included: "*.*" takes "x1" too, although it has no dot.
  EXPECT_EQ(Sorted(FindFiles("d\\*.*")).size(), 5u);
  EXPECT_TRUE(FindFiles("d\\*.none").empty());
  EXPECT_TRUE(FindFiles("missing").empty());
  EXPECT_TRUE(FindFiles("missing\\*").empty());
}

// The separator given at the end is dropped from the result, and contents are joined with a
// backslash even when the argument used a slash. One file in one directory leaves only one
// possible order, so nothing is sorted.
TEST_F(FileSearch, TrailingSeparatorNamesTheDirectory) {
  MakeDirectories("d");
  WriteFile("d\\f", "f");
  EXPECT_EQ(FindFiles("d/"), (std::vector<std::string>{"d", "d\\f"}));
  EXPECT_EQ(FindFiles("d\\"), (std::vector<std::string>{"d", "d\\f"}));
}

TEST_F(FileSearch, MakeDirectoriesCreatesEveryLevelSilently) {
  MakeDirectories("a/b\\c");
  EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
  MakeDirectories("a/b\\c");  // exists: nothing happens, nothing reported
  MakeDirectories("a/b/c/");
  EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
}

#ifndef _WIN32
TEST_F(FileSearch, LinksToDirectoriesAreListedButNotEntered) {
  MakeDirectories("t/sub");
  WriteFile("t/sub/f", "f");
  ASSERT_EQ(::symlink("..", "t/sub/up"), 0);  // would loop forever if followed
  // The target is relative to the link's own folder, so this points at "t/sub". The expected list
  // has "t\alias" alone, with no second copy of "f" beneath it.
  ASSERT_EQ(::symlink("sub", "t/alias"), 0);
  EXPECT_EQ(Sorted(FindFiles("t")),
            (std::vector<std::string>{"t", "t\\alias", "t\\sub", "t\\sub\\f", "t\\sub\\up"}));
}
#endif

// Code page 932 (Shift_JIS): the trail byte of U+8868 is 0x5C, the code of '\'. Runs only when
// the process's code page has that lead byte (the Windows build under a Japanese locale).
class DoubleByte : public ScratchDir {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from this function, so the base SetUp is not reached and the test body
    // does not run; googletest still calls TearDown.
    if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "code page without double-byte characters";
    ScratchDir::SetUp();
  }
};

const std::string Hyo = "\x95\x5C";  // one character, its second byte 0x5C

TEST_F(DoubleByte, TrailByteIsNoSeparator) {
  EXPECT_EQ(DirectoryPart("d\\" + Hyo), "d");
  EXPECT_EQ(FileNamePart("d\\" + Hyo), Hyo);
  EXPECT_EQ(DirectoryPart(Hyo + "\\x"), Hyo);
  EXPECT_EQ(FileNamePart(Hyo), Hyo);
  // The base ends in byte 0x5C, yet a separator must still be added: looking at the last byte
  // alone would give the character followed directly by "x".
  EXPECT_EQ(JoinPath(Hyo, "x"), Hyo + "\\x");
  EXPECT_EQ(PathComponents("d\\" + Hyo + "/x"), (std::vector<std::string>{"d", Hyo, "x"}));
  std::string s = Hyo + "\\" + Hyo;
  ToForwardSlashes(s);
  EXPECT_EQ(s, Hyo + "/" + Hyo);
  EXPECT_EQ(StoredName(Hyo, Hyo, "", true, true), Hyo + "/");
  // The same trap in the base: its last byte is no closing separator, so the real one after it has
  // to be removed as well.
  EXPECT_EQ(StoredName(Hyo + "\\a", "a", Hyo, true, false), "a");
  EXPECT_TRUE(MatchName("?", Hyo));
  // Would match if the star could stop in the middle of the character and leave 0x5C to be
  // compared with the backslash.
  EXPECT_FALSE(MatchName("*\\", Hyo));
  EXPECT_FALSE(MatchName("\x95*", Hyo + "x"));  // 0x95 0x2A is one character, no star
  EXPECT_FALSE(ContainsStar("\x81*"));          // 0x81 0x2A is one character
  EXPECT_TRUE(ContainsStar(Hyo + "*"));
}

TEST_F(DoubleByte, SearchAndDirectoriesKeepTheCharacterWhole) {
  MakeDirectories(Hyo + "\\" + Hyo);
  WriteFile(Hyo + "\\" + Hyo + "\\f.txt", "f");
  // The whole scratch folder: no stray folder made of half a character.
  EXPECT_EQ(FindFiles("*"),
            (std::vector<std::string>{Hyo, Hyo + "\\" + Hyo, Hyo + "\\" + Hyo + "\\f.txt"}));
}

// Names in UTF-8 (--utf8=1): a character is its whole sequence, whatever the code page says of
// its bytes. In code page 932 the second byte of "т" (D1 82) is a lead byte, which would swallow
// the '\' after it; the search and the directories use the wide services on Windows. Runs in
// every code page, and matters most under code page 932.
class DoubleByteUtf8Names : public ScratchDir {};

const std::string Otchet = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // Отчёт
const std::string Hokoku = "\xE5\xA0\xB1\xE5\x91\x8A";                  // 報告
const std::string Page = "\xF0\x9F\x93\x84";                            // U+1F4C4

TEST_F(DoubleByteUtf8Names, CharactersAreWholeSequences) {
  // The path functions take no encoding argument, so this object has to outlive every call in the
  // test.
  const platform::CUtf8NamesScope utf8(true);
  EXPECT_EQ(DirectoryPart(Otchet + "\\" + Hokoku), Otchet);
  // Were 0x82 taken as a lead byte, it would pair with the backslash, no separator would be seen
  // and the whole string would come back.
  EXPECT_EQ(FileNamePart("\xD1\x82\\x"), "x");
  EXPECT_EQ(DirectoryPart("\xD1\x82\\x"), "\xD1\x82");
  std::string s = "\xD1\x82\\" + Page + "\\";
  ToForwardSlashes(s);
  EXPECT_EQ(s, "\xD1\x82/" + Page + "/");
  EXPECT_EQ(StoredName("\xD1\x82", "\xD1\x82", "", true, true), "\xD1\x82/");
  EXPECT_EQ(JoinPath("\xD1\x82", "x"), "\xD1\x82\\x");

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
  };
  // Each question mark takes one character whatever its byte length: the six bytes of Hokoku need
  // two, the four bytes of Page just one.
  for (const Case& c : cases) {
    EXPECT_EQ(MatchName(c.pattern, c.name), c.matches)
        << testing::PrintToString(c.pattern) << " against " << testing::PrintToString(c.name);
  }
}

TEST_F(DoubleByteUtf8Names, SearchAndDirectoriesKeepTheNameWhole) {
  const platform::CUtf8NamesScope utf8(true);
  const std::string dir = Otchet + "\\\xD1\x82";
  MakeDirectories(dir);
  WriteFile(dir + "\\" + Page + ".txt", "p");
  EXPECT_EQ(FindFiles("*"), (std::vector<std::string>{Otchet, dir, dir + "\\" + Page + ".txt"}));
  // The directory below Otchet has a one-character, two-byte name, so "?" selects it and its file
  // follows as part of the tree.
  EXPECT_EQ(FindFiles(Otchet + "\\?"), (std::vector<std::string>{dir, dir + "\\" + Page + ".txt"}));
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetFileStatus(dir + "\\" + Page + ".txt", status));
  // One byte, the "p" written above: the status call reached the same file by its UTF-8 name.
  EXPECT_EQ(status.size, 1u);
}
