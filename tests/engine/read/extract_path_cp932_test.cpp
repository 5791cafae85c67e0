// Extraction paths under code page 932 (Shift_JIS), on the Windows build: the second byte of a
// double-byte character may be 0x5C, and then it separates nothing.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/common/command_options.h"
#include "engine/common/name_patterns.h"
#include "engine/read/extract_path.h"
#include "engine/read/read_commands.h"
#include "engine/read/reading.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_files.h"

TEST(ExtractPathCodePage932, TrailByteIsNoSeparator) {
  ASSERT_TRUE(platform::IsLeadByte(0x95)) << "run with LC_ALL=ja_JP.UTF-8";
  // 0x95 0x5C is one character: its component is not "..".
  EXPECT_EQ(ExtractPath("out", "\x95\\..\\x", true), "out\\\x95\\..\\x");
  EXPECT_EQ(ExtractPath("out", "a/\x95\\", false), "out\\\x95\\");
  // A '\' after the character does separate, and ".." then follows.
  EXPECT_EQ(ExtractPath("out", "\x95\\\\..\\x", true), "");
}

// A file whose name ends in such a character is a file, not a folder: its last byte is 0x5C,
// but its last character is none of the separators.
TEST(ExtractPathCodePage932, ANameEndingInATrailByte5CIsAFile) {
  ASSERT_TRUE(platform::IsLeadByte(0x95)) << "run with LC_ALL=ja_JP.UTF-8";
  EXPECT_FALSE(IsDirectoryName("\x95\\"));
  EXPECT_FALSE(IsDirectoryName("dir\x95\\/\x83\\"));
  EXPECT_TRUE(IsDirectoryName("dir\x95\\\\"));
  CScratchDir dir;
  const std::string archive = dir / "a.tar";
  WriteFile(archive, fixture::TarEntry("\x95\\", "abc") + fixture::TarEntry("dir\x95\\/\x83\\", "de") +
                         fixture::ZeroBlocks());
  std::ostringstream output;
  CCommandContext context(output);
  CCommandOptions options;
  options.archiveName = archive;
  options.fileList = {{"*", dir / "out"}};
  ExtractArchive(options, context);
  EXPECT_EQ(ReadFile(dir.str() + "\\out\\\x95\\"), "abc");
  EXPECT_EQ(ReadFile(dir.str() + "\\out\\dir\x95\\\\\x83\\"), "de");
}

// The patterns' components end at separators that are characters of their own: a trail byte
// 0x5C ends none, so neither an exclude pattern nor strip cuts a name inside a character.
TEST(ExtractPathCodePage932, PatternsAndStripStepOverATrailByte5C) {
  ASSERT_TRUE(platform::IsLeadByte(0x95)) << "run with LC_ALL=ja_JP.UTF-8";
  EXPECT_FALSE(name_patterns::ExcludesName("\x95", "d/\x95\\x"));
  EXPECT_TRUE(name_patterns::ExcludesName("\x95\\x", "d/\x95\\x"));
  EXPECT_FALSE(name_patterns::SelectsName("\x95", "\x95\\x"));
  EXPECT_EQ(name_patterns::StripComponents("\x95\\x/y", 1), "y");
}
