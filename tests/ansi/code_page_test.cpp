// The code-page decision, and the conversions under code page 932 (this program runs with
// LC_ALL=ja_JP.UTF-8, which gives Wine's processes the Japanese ANSI code page).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ansi/code_page.h"
#include "ansi/record_conversion.h"
#include "ansi/text_conversion.h"
#include "boundary/record_allocator.h"
#include "host_records.h"
#include "kpe.h"

namespace {

using namespace hosttest;

// 表 and ソ end in the byte of '\', which a byte-wise reader would take for a separator.
const char kSjisPath[] = "\x95\x5C\x8E\xA6\\\x83\x5C\x93\xFA\x96\x7B.txt";  // 表示\ソ日本.txt
const wchar_t kWidePath[] = L"\x8868\x793A\\\x30BD\x65E5\x672C.txt";

// Runs first: no adapter has decided anything yet in this process.
TEST(CodePageDecision, ThreadCodePageBeforeAnyDecision) { EXPECT_EQ(ansi::AdapterCodePage(), 3u); }

TEST(CodePageDecision, FollowsTheVersionRecord) {
  struct Case {
    DWORD platform, major, minor;
    UINT codePage;
    const char* what;
  };
  const Case cases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 0, CP_THREAD_ACP, "Windows 2000"},
      {VER_PLATFORM_WIN32_NT, 5, 1, CP_THREAD_ACP, "Windows XP"},
      {VER_PLATFORM_WIN32_NT, 6, 1, CP_THREAD_ACP, "Windows 7"},
      {VER_PLATFORM_WIN32_NT, 10, 0, CP_THREAD_ACP, "Windows 10"},
      {VER_PLATFORM_WIN32_NT, 4, 0, CP_ACP, "Windows NT 4.0"},
      {VER_PLATFORM_WIN32_NT, 3, 51, CP_ACP, "Windows NT 3.51"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, CP_ACP, "Windows 98"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, CP_ACP, "Windows Me"},
      {VER_PLATFORM_WIN32s, 3, 10, CP_ACP, "Win32s"},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    EXPECT_EQ(ansi::CodePageForVersion(v), c.codePage) << c.what;
  }
}

TEST(CodePageDecision, WineReportsTheNtFamily) {
  ansi::DecideCodePage();
  EXPECT_EQ(ansi::OperatingSystemVersion().dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ansi::AdapterCodePage(), 3u);
}

class Japanese : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "LC_ALL=ja_JP.UTF-8 should give code page 932";
    ansi::DecideCodePage();
  }
};

TEST_F(Japanese, TextsConvertBothWays) {
  wchar_t* wide = nullptr;
  ASSERT_TRUE(ansi::AnsiToWideText(kSjisPath, &wide));
  EXPECT_EQ(std::wstring(wide), kWidePath);
  char* back = nullptr;
  ASSERT_TRUE(ansi::WideToAnsiText(wide, &back));
  EXPECT_STREQ(back, kSjisPath);
  records::Release(wide);
  records::Release(back);
  // A character code page 932 lacks becomes its default character.
  ASSERT_TRUE(ansi::WideToAnsiText(L"a\x0E01z", &back));
  EXPECT_STREQ(back, "a?z");
  records::Release(back);
}

TEST_F(Japanese, FixedArrayIsCutAtItsEnd) {
  // 15 double-byte characters and 'A' fill 31 bytes; the last byte is a lead byte whose trail
  // byte lies behind the array, where the converter must not look.
  unsigned char bytes[40];
  for (int i = 0; i < 15; ++i) {
    bytes[2 * i] = 0x95;
    bytes[2 * i + 1] = 0x5C;
  }
  bytes[30] = 'A';
  bytes[31] = 0x95;
  bytes[32] = 0x5C;
  std::memset(bytes + 33, 0, 7);
  wchar_t wide[32];
  ASSERT_TRUE(ansi::FixedAnsiToWide(reinterpret_cast<char*>(bytes), 32, wide, 32));
  std::wstring got(wide, wcsnlen(wide, 32));
  ASSERT_LT(got.size(), 32u);
  EXPECT_EQ(got.substr(0, 16), std::wstring(15, L'\x8868') + L"A");
  EXPECT_NE(got, std::wstring(15, L'\x8868') + L"A\x8868");
  // Sixteen characters in 32 bytes, no terminator: all of them.
  for (int i = 0; i < 16; ++i) {
    bytes[2 * i] = 0x93;
    bytes[2 * i + 1] = 0xFA;
  }
  ASSERT_TRUE(ansi::FixedAnsiToWide(reinterpret_cast<char*>(bytes), 32, wide, 32));
  EXPECT_EQ(std::wstring(wide), std::wstring(16, L'\x65E5'));
}

TEST_F(Japanese, RecordTextsAndNamesConvert) {
  Arena arena;
  unsigned char* font = arena.Record(82);
  std::memcpy(font + 34, "\x82\x6C\x82\x72 \x96\xBE\x92\xA9", 9);  // ＭＳ 明朝
  PutPtr(font, 74, arena.Text(kSjisPath));
  auto* wide = static_cast<unsigned char*>(ansi::ConvertRecord(ansi::RecordKind::FontRecord, font, 2049));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(wide + 34)), L"\xFF2D\xFF33 \x660E\x671D");
  EXPECT_EQ(WideAt(wide, 106), kWidePath);
  ansi::ReleaseRecord(ansi::RecordKind::FontRecord, wide);
}

TEST_F(Japanese, FormatOptionsConvertWithTheSystemCodePage) {
  std::vector<unsigned char> flat(12 + sizeof kSjisPath);
  auto* source = reinterpret_cast<FormatOptions*>(flat.data());
  source->structSize = source->flatSize = static_cast<WORD>(flat.size());
  source->filePathOffset = 12;
  std::memcpy(flat.data() + 12, kSjisPath, sizeof kSjisPath);
  FormatOptions* wide = nullptr;
  ASSERT_EQ(KPEA2WFormatOptions(source, &wide), KPE_OK);
  EXPECT_EQ(wide->structSize, 12 + 2 * sizeof kSjisPath);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(reinterpret_cast<char*>(wide) + 12)), kWidePath);
  FormatOptions* ansi = nullptr;
  ASSERT_EQ(KPEW2AFormatOptions(wide, &ansi), KPE_OK);
  EXPECT_EQ(ansi->structSize, 12 + 2 * (wcslen(kWidePath) + 1));
  EXPECT_STREQ(reinterpret_cast<const char*>(ansi) + 12, kSjisPath);
  records::Release(wide);
  records::Release(ansi);
}

}  // namespace
