// Extraction paths under code page 932 (Shift_JIS), on the Windows build: the second byte of a
// double-byte character may be 0x5C, and then it separates nothing.
#include <gtest/gtest.h>

#include "engine/read/extract_path.h"
#include "platform/platform.h"

TEST(ExtractPathCodePage932, TrailByteIsNoSeparator) {
  ASSERT_TRUE(platform::IsLeadByte(0x95)) << "run with LC_ALL=ja_JP.UTF-8";
  // 0x95 0x5C is one character: its component is not "..".
  EXPECT_EQ(ExtractPath("out", "\x95\\..\\x", true), "out\\\x95\\..\\x");
  EXPECT_EQ(ExtractPath("out", "a/\x95\\", false), "out\\\x95\\");
  // A '\' after the character does separate, and ".." then follows.
  EXPECT_EQ(ExtractPath("out", "\x95\\\\..\\x", true), "");
}
