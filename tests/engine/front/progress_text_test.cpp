// What the progress displays say of an entry's name: one kind of separator, and a cut that never
// splits a character of several bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/front/progress_text.h"
#include "platform/path_text.h"

namespace {

#ifdef _WIN32
const std::string S = "\\";
#else
const std::string S = "/";
#endif

TEST(ProgressText, DisplayNameHasOneKindOfSeparator) {
  const struct {
    const char* name;
    std::string shown;
  } cases[] = {
      {"a/b\\c", "a" + S + "b" + S + "c"},
      {"./a//b/", "a" + S + "b" + S},
      {"plain", "plain"},
      {"", ""},
      // A name cannot move the terminal's cursor or break the dialog's line.
      {"a\nb/\033[2Jc\t\x7f", "a\\nb" + S + "\\033[2Jc\\t\\177"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayName(c.name), c.shown) << c.name;
}

TEST(ProgressText, FitWidthKeepsBothEnds) {
  const std::string name = "folder/sub/a-rather-long-name.bin";
  EXPECT_EQ(FitWidth(name, 100), name);
  const std::string cut = FitWidth(name, 20);
  EXPECT_LE(cut.size(), 20u);
  EXPECT_EQ(cut.substr(0, 3), "fol");
  EXPECT_NE(cut.find("..."), std::string::npos);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".bin");
}

// Every cut of a text of characters of n bytes, at every width: whole characters only.
void ExpectCutsBetweenCharacters(const std::string& character) {
  const size_t n = character.size();
  std::string text;
  for (int i = 0; i < 12; ++i) text += character;
  for (size_t width = 4; width < text.size(); ++width) {
    const std::string cut = FitWidth(text, width);
    EXPECT_LE(cut.size(), width);
    const size_t dots = cut.find("...");
    ASSERT_NE(dots, std::string::npos) << width;
    EXPECT_EQ(dots % n, 0u) << "the head ends inside a character at width " << width;
    EXPECT_EQ((cut.size() - dots - 3) % n, 0u)
        << "the tail starts inside a character at width " << width;
  }
}

TEST(ProgressText, FitWidthNeverSplitsAUtf8CharacterWhileNamesAreUtf8) {
  const platform::CUtf8NamesScope utf8(true);
  ExpectCutsBetweenCharacters("\xE5\xA0\xB1");  // 報
}

// Code page 932 (the Windows build under a Japanese locale; elsewhere it skips itself): "so",
// 0x83 0x5C, ends in the byte of '\'.
TEST(DoubleByte, NamesAreCutAndShownByCharacters) {
  if (!platform::IsLeadByte(0x83)) GTEST_SKIP() << "code page without double-byte characters";
  ExpectCutsBetweenCharacters("\x83\x5C");
  EXPECT_EQ(DisplayName("\x83\x5C/\x83\x5C"), "\x83\x5C" + S + "\x83\x5C")
      << "the trail byte took the separator after it for a doubled one";
}

}  // namespace
