// Where entries are extracted: every name kept inside its base.
#include <gtest/gtest.h>

#include "engine/read/extract_path.h"

struct PathCase {
  const char* base;
  const char* name;
  bool useDirectory;
  const char* expected;  // empty: not written
};

TEST(ExtractPath, KeepsEveryEntryInsideItsBase) {
  const PathCase cases[] = {
      {"out", "a/b.txt", true, "out\\a/b.txt"},
      {"out\\", "a\\b.txt", true, "out\\a\\b.txt"},
      {"out", "a/b/c.txt", false, "out\\c.txt"},
      {"", "a/b.txt", true, "a/b.txt"},
      // leading separators and drive prefixes, however many, are taken off
      {"out", "/etc/x", true, "out\\etc/x"},
      {"out", "C:\\x\\y", true, "out\\x\\y"},
      {"out", "c:x", true, "out\\x"},
      {"out", "C:C:x", true, "out\\x"},
      {"out", "/C:/x", true, "out\\x"},
      {"", "\\C:\\x", true, "x"},
      {"", "//server/share/f", true, "server/share/f"},
      {"", "C:/x", true, "x"},
      // ".." anywhere, with either separator, is refused
      {"out", "../x", true, ""},
      {"out", "a/../../x", true, ""},
      {"out", "a\\..\\..\\x", true, ""},
      {"out", "a/..", true, ""},
      {"out", "..", true, ""},
      {"out", "C:..\\x", true, ""},
      {"out", "x/..", false, ""},
      // names that become empty
      {"out", "/", true, ""},
      {"out", "C:", true, ""},
      {"out", "C:\\", true, ""},
      {"out", "dir/", false, ""},
      {"out", "", true, ""},
      // dots that are not ".."
      {"out", "..x/y..", true, "out\\..x/y.."},
      {"out", "a/./b", true, "out\\a/./b"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(ExtractPath(c.base, c.name, c.useDirectory), c.expected) << c.base << " + " << c.name;
  }
}

// Names that the Windows path rules would turn into something else than a file in its folder.
TEST(ExtractPath, WindowsRefusesStreamsDevicesAndDotRuns) {
  const char* names[] = {"a/b:c", "NUL", "con.txt", "dir/Com1", "LPT9.log", "AUX .x", ".. ", "...", ". ./x"};
  for (const char* name : names) {
#ifdef _WIN32
    EXPECT_EQ(ExtractPath("out", name, true), "") << name;
#else
    EXPECT_EQ(ExtractPath("out", name, true), std::string("out\\") + name) << name;
#endif
  }
}
