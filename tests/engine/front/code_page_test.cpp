// Under code page 932 (Shift_JIS): double-byte characters stay whole when the line is split, and
// a trail byte 0x5C is not a backslash when a word is tested for a base directory.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/front/command_line.h"
#include "tests/support/parse_helpers.h"

namespace {

// "so" in katakana: lead 0x83, trail 0x5C.
#define SO "\x83\x5C"

TEST(CodePage932, SplitsAndTestsTheLastCharacterByCharacters) {
  ASSERT_EQ(GetACP(), 932u) << "run with LC_ALL=ja_JP.UTF-8";

  EXPECT_EQ(SplitCommandLine("c " SO ".tar \"" SO " " SO "\""),
            (std::vector<std::string>{"c", SO ".tar", SO " " SO}));

  ExpectParses({
      // The word ends in a trail byte 0x5C: it is a name, not a base directory.
      {"c dir" SO " b", "c archive=dir" SO " files=b type=1"},
      {"c a.tar " SO " b", "c archive=a.tar files=" SO ",b type=1"},
      // A real backslash after the character still makes one.
      {"c a.tar " SO "\\ b", "c archive=a.tar files=b@" SO "\\ type=1"},
      {"c a.tar dir\\" SO "\\ b", "c archive=a.tar files=b@dir\\" SO "\\ type=1"},
      // A trailing lead byte without its trail is a character of its own.
      {"c a.tar d\x83 b", "c archive=a.tar files=d\x83,b type=1"},
  });
}

}  // namespace
