// The progress record: DOS dates and times, attribute text, and 64-bit counts clamped.
#include <gtest/gtest.h>

#include <ctime>

#include "engine/read/progress_record.h"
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

// The record's 32-bit fields hold counts past 4 GiB at 4 GiB - 1; the ratio is computed in 64
// bits, so neither a size past 4 GiB nor a packed length near 2^64 wraps it.
TEST(ProgressRecord, CountsAndRatioPast4GiB) {
  EXPECT_EQ(ProgressCount(0), 0u);
  EXPECT_EQ(ProgressCount(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(ProgressCount(uint64_t{5} << 30), 0xFFFFFFFFu);
  struct {
    uint64_t packed, size;
    uint16_t ratio;
  } cases[] = {
      {0, 0, 0},
      {0, uint64_t{5} << 30, 0},
      {uint64_t{1} << 30, uint64_t{2} << 30, 500},
      {uint64_t{5} << 30, uint64_t{5} << 30, 1000},       // 5 GiB * 1000 is past 2^32
      {uint64_t{3} << 32, uint64_t{1} << 32, 3000},       // past 4 GiB on both sides
      {uint64_t{1} << 60, uint64_t{1} << 60, 1000},       // the product would pass 2^64
      {70000, 1000, static_cast<uint16_t>(70000000 / 1000)},
  };
  for (const auto& c : cases) EXPECT_EQ(RatioPerMille(c.packed, c.size), c.ratio) << c.packed << "/" << c.size;
}
