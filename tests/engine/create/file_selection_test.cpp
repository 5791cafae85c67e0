// File selection: the paths a file argument selects, in pre-order, and the names they are
// stored under, in the ANSI code page, under code page 932 and in UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/create/file_selection.h"
#include "platform/path_text.h"
#include "tests/support/create_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace create_test;

namespace {

TEST(FileSelection, StoredName) {
  struct Case {
    const char* found;
    const char* argument;
    const char* base;
    bool useDirectory;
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

class FileSearch : public ScratchDir {
protected:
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
    return std::find(found.begin(), found.end(), p) - found.begin();
  };
  EXPECT_EQ(at("top"), 0);
  EXPECT_LT(at("top\\sub"), at("top\\sub\\b.txt"));
  EXPECT_EQ(at("top\\sub\\deeper") + 1, at("top\\sub\\deeper\\c"));
  auto sub = at("top\\sub");
  for (const char* inside : {"top\\sub\\b.txt", "top\\sub\\deeper", "top\\sub\\deeper\\c"}) {
    EXPECT_GT(at(inside), sub);
    EXPECT_LE(at(inside), sub + 3);
  }
}

TEST_F(FileSearch, WildcardsInTheLastComponent) {
  MakeDirectories("d\\old.txt");
  WriteFile("d\\old.txt\\inner.bin", "i");
  WriteFile("d\\a.txt", "a");
  WriteFile("d\\b.c", "b");
  WriteFile("d\\x1", "x");
  EXPECT_EQ(Sorted(FindFiles("d\\*.txt")),
            (std::vector<std::string>{"d\\a.txt", "d\\old.txt", "d\\old.txt\\inner.bin"}));
  EXPECT_EQ(FindFiles("d\\x?"), (std::vector<std::string>{"d\\x1"}));
  EXPECT_EQ(Sorted(FindFiles("d\\*.*")).size(), 5u);
  EXPECT_TRUE(FindFiles("d\\*.none").empty());
  EXPECT_TRUE(FindFiles("missing").empty());
  EXPECT_TRUE(FindFiles("missing\\*").empty());
}

TEST_F(FileSearch, TrailingSeparatorNamesTheDirectory) {
  MakeDirectories("d");
  WriteFile("d\\f", "f");
  EXPECT_EQ(FindFiles("d/"), (std::vector<std::string>{"d", "d\\f"}));
  EXPECT_EQ(FindFiles("d\\"), (std::vector<std::string>{"d", "d\\f"}));
}

#ifndef _WIN32
TEST_F(FileSearch, LinksToDirectoriesAreListedButNotEntered) {
  MakeDirectories("t/sub");
  WriteFile("t/sub/f", "f");
  ASSERT_EQ(::symlink("..", "t/sub/up"), 0);  // would loop forever if followed
  ASSERT_EQ(::symlink("sub", "t/alias"), 0);
  EXPECT_EQ(Sorted(FindFiles("t")),
            (std::vector<std::string>{"t", "t\\alias", "t\\sub", "t\\sub\\f", "t\\sub\\up"}));
}

// Followed, a link to a directory is entered as that directory, except one that leads back to a
// directory on the way down, which is listed once and reported (it would hold itself forever).
TEST_F(FileSearch, FollowedLinksAreEnteredOnceAndLoopsReported) {
  MakeDirectories("t/sub");
  MakeDirectories("other");
  WriteFile("t/sub/f", "f");
  WriteFile("other/o", "o");
  ASSERT_EQ(::symlink("..", "t/sub/up"), 0);
  ASSERT_EQ(::symlink("sub", "t/alias"), 0);
  ASSERT_EQ(::symlink("../other", "t/out"), 0);
  std::vector<FindProblem> problems;
  EXPECT_EQ(Sorted(FindFiles("t", &problems, nullptr, true)),
            (std::vector<std::string>{"t", "t\\alias", "t\\alias\\f", "t\\alias\\up", "t\\out", "t\\out\\o",
                                      "t\\sub", "t\\sub\\f", "t\\sub\\up"}));
  std::vector<std::string> loops;
  for (const FindProblem& p : problems) {
    EXPECT_EQ(p.kind, FindProblem::DirectoryLoop);
    loops.push_back(p.path);
  }
  EXPECT_EQ(Sorted(loops), (std::vector<std::string>{"t\\alias\\up", "t\\sub\\up"}));
}
#endif

// Code page 932 (Shift_JIS): the trail byte of U+8868 is 0x5C, the code of '\'. Runs only when
// the process's code page has that lead byte (the Windows build under a Japanese locale).
class DoubleByte : public ScratchDir {
protected:
  void SetUp() override {
    if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "code page without double-byte characters";
    ScratchDir::SetUp();
  }
};

const std::string Hyo = "\x95\x5C";  // one character, its second byte 0x5C

TEST_F(DoubleByte, StoredNamesAndStarsKeepTheCharacterWhole) {
  EXPECT_EQ(StoredName(Hyo, Hyo, "", true, true), Hyo + "/");
  EXPECT_EQ(StoredName(Hyo + "\\a", "a", Hyo, true, false), "a");
  EXPECT_EQ(StoredName("d" + Hyo + "\\a", "a", "d" + Hyo + "\\", true, false), "a");
  EXPECT_EQ(StoredName("d" + Hyo + "\\" + Hyo, "x", "", false, false), Hyo);
  EXPECT_FALSE(ContainsStar("\x81*"));  // 0x81 0x2A is one character
  EXPECT_TRUE(ContainsStar(Hyo + "*"));
}

TEST_F(DoubleByte, SearchAndDirectoriesKeepTheCharacterWhole) {
  MakeDirectories(Hyo + "\\" + Hyo);
  WriteFile(Hyo + "\\" + Hyo + "\\f.txt", "f");
  // The whole scratch folder: no stray folder made of half a character.
  EXPECT_EQ(FindFiles("*"),
            (std::vector<std::string>{Hyo, Hyo + "\\" + Hyo, Hyo + "\\" + Hyo + "\\f.txt"}));
  // A folder ending in the character, as a base of its own.
  EXPECT_EQ(FindFiles(JoinPath(Hyo + "\\" + Hyo + "\\", "f.txt")),
            (std::vector<std::string>{Hyo + "\\" + Hyo + "\\f.txt"}));
}

// Names in UTF-8 (--utf8=1): a character is its whole sequence, whatever the code page says of
// its bytes; the search and the directories use the wide services on Windows. Runs in every code
// page, and matters most under code page 932.
class DoubleByteUtf8Names : public ScratchDir {};

const std::string Otchet = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";  // Отчёт
const std::string Page = "\xF0\x9F\x93\x84";                            // U+1F4C4

TEST_F(DoubleByteUtf8Names, StoredNamesKeepTheNameWhole) {
  const platform::CUtf8NamesScope utf8(true);
  EXPECT_EQ(StoredName("\xD1\x82", "\xD1\x82", "", true, true), "\xD1\x82/");
  EXPECT_EQ(StoredName("\xD1\x82\\" + Page, Page, "\xD1\x82", true, false), Page);
}

TEST_F(DoubleByteUtf8Names, SearchAndDirectoriesKeepTheNameWhole) {
  const platform::CUtf8NamesScope utf8(true);
  const std::string dir = Otchet + "\\\xD1\x82";
  MakeDirectories(dir);
  WriteFile(dir + "\\" + Page + ".txt", "p");
  EXPECT_EQ(FindFiles("*"), (std::vector<std::string>{Otchet, dir, dir + "\\" + Page + ".txt"}));
  EXPECT_EQ(FindFiles(Otchet + "\\?"), (std::vector<std::string>{dir, dir + "\\" + Page + ".txt"}));
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetFileStatus(dir + "\\" + Page + ".txt", status));
  EXPECT_EQ(status.size, 1u);
}

}  // namespace
