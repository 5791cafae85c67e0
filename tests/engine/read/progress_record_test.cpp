#include <gtest/gtest.h>

#include <ctime>

#include "engine/read/read_commands.h"
#include "platform/platform.h"

TEST(DosDateTime, EncodesLocalTime) {
  std::tm local;
  const int64_t t = 1700000000;
  ASSERT_TRUE(platform::LocalTime(t, local));
  EXPECT_EQ(DosDate(t), (local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  EXPECT_EQ(DosTime(t), local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

TEST(DosDateTime, ZeroAndTimesThatDoNotConvert) {
  EXPECT_EQ(DosDate(0), 33);
  EXPECT_EQ(DosTime(0), 0);
  std::tm ignored;
  // Beyond what any C runtime converts: the same as no time at all.
  const int64_t unconvertible = int64_t{1} << 62;
  ASSERT_FALSE(platform::LocalTime(unconvertible, ignored));
  EXPECT_EQ(DosDate(unconvertible), 33);
  EXPECT_EQ(DosTime(unconvertible), 0);
#ifdef _WIN32
  EXPECT_EQ(DosDate(-1), 33);
  EXPECT_EQ(DosTime(-1), 0);
#endif
}

TEST(AttributeText, OwnerReadAndWriteBits) {
  struct {
    uint32_t mode;
    const char* text;
  } cases[] = {{0644, "----"}, {0444, "---R"}, {0200, "--H-"}, {0, "--HR"}, {0100600, "----"}};
  for (const auto& c : cases) {
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    AttributeText(c.mode, buffer);
    EXPECT_STREQ(buffer, c.text) << std::oct << c.mode;
  }
}
