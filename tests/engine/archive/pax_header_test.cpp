// UTF-8 stepping and the pax path record, as bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/archive/pax_header.h"
#include "platform/utf8.h"

namespace {

struct SequenceCase {
  const char* bytes;
  size_t length;  // of the character at the start
};

TEST(Utf8Stepping, WholeSequencesAndStrayBytes) {
  const SequenceCase cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},                      // é
      {"\xD0\x9E\xD1\x82", 2},              // О of Отчёт
      {"\xE5\xA0\xB1", 3},                  // 報
      {"\xF0\x9F\x93\x84", 4},              // U+1F4C4, outside the BMP
      {"\xF4\x8F\xBF\xBF", 4},              // U+10FFFF, the last code
      {"\x80", 1},                          // a stray continuation byte
      {"\xC0\xAF", 1},                      // an overlong '/': never a separator in disguise
      {"\xE0\x80\xAF", 1},                  // the same in three bytes
      {"\xED\xA0\x80", 1},                  // a surrogate
      {"\xF4\x90\x80\x80", 1},              // above U+10FFFF
      {"\xE5\xA0", 1},                      // cut short
      {"\xE5\xA0\\", 1},                    // cut short by a backslash, which stays a character
      {"\xFF", 1},
  };
  for (const SequenceCase& c : cases) {
    const std::string s = c.bytes;
    EXPECT_EQ(utf8::SequenceLength(s, 0), c.length) << testing::PrintToString(s);
  }
}

TEST(Utf8Stepping, FittingPrefixEndsWhereACharacterEnds) {
  const std::string s = "ab\xE5\xA0\xB1" "c";  // a b 報 c
  EXPECT_EQ(utf8::FittingPrefix(s, 2), 2u);
  EXPECT_EQ(utf8::FittingPrefix(s, 3), 2u);
  EXPECT_EQ(utf8::FittingPrefix(s, 4), 2u);
  EXPECT_EQ(utf8::FittingPrefix(s, 5), 5u);
  EXPECT_EQ(utf8::FittingPrefix(s, 100), 6u);
}

// Reads the length a record announces, the way a pax reader does.
size_t AnnouncedLength(const std::string& record) { return std::stoul(record); }

TEST(PaxPathRecord, LengthCountsItsOwnDigits) {
  struct Case {
    std::string name;
    const char* expected;  // null: only the length rule is checked
  } cases[] = {
      {"a", "9 path=a\n"},
      {"Caf\xC3\xA9.pdf", "18 path=Caf\xC3\xA9.pdf\n"},
      {std::string(90, 'n'), nullptr},  // 97 bytes without the length: 99 with it
      {std::string(91, 'n'), nullptr},  // 98 without: 100 would be 3 digits, so 101
      {std::string(92, 'n'), nullptr},
      {std::string(993, 'n'), nullptr},  // across 1000 as well
      {std::string(994, 'n'), nullptr},
  };
  for (const Case& c : cases) {
    const std::string record = pax::PathRecord(c.name);
    SCOPED_TRACE(record.substr(0, 20));
    if (c.expected) {
      EXPECT_EQ(record, c.expected);
    }
    EXPECT_EQ(AnnouncedLength(record), record.size());
    const std::string tail = " path=" + c.name + "\n";
    ASSERT_GT(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
    EXPECT_EQ(record.substr(0, record.size() - tail.size()), std::to_string(record.size()));
  }
  EXPECT_EQ(pax::PathRecord(std::string(90, 'n')).size(), 99u);
  EXPECT_EQ(pax::PathRecord(std::string(91, 'n')).size(), 101u);
}

TEST(PaxPathRecord, OnlyNamesAboveAsciiNeedOne) {
  EXPECT_FALSE(pax::NeedsPathRecord("plain report.pdf"));
  EXPECT_FALSE(pax::NeedsPathRecord(std::string(150, 'a')));
  EXPECT_TRUE(pax::NeedsPathRecord("Caf\xC3\xA9.pdf"));
  EXPECT_TRUE(pax::NeedsPathRecord("\x95\\"));  // a code-page name is bytes above 0x7F too
}

TEST(PaxPathRecord, HeaderNameFitsTheNameFieldWithoutHalfACharacter) {
  EXPECT_EQ(pax::HeaderName("dir/Caf\xC3\xA9.pdf"), "PaxHeader/dir/Caf\xC3\xA9.pdf");
  const std::string cyrillic = "\xD0\x9E";  // О, two bytes
  // 10 bytes of prefix, 88 of ASCII, then a character whose second byte would be byte 100.
  std::string name = std::string(88, 'a') + cyrillic + "tail";
  EXPECT_EQ(pax::HeaderName(name), "PaxHeader/" + std::string(88, 'a'));
  name = std::string(87, 'a') + cyrillic + "tail";
  EXPECT_EQ(pax::HeaderName(name), "PaxHeader/" + std::string(87, 'a') + cyrillic);
  const std::string outside = "\xF0\x9F\x93\x84";  // four bytes
  name = std::string(87, 'a') + outside;
  EXPECT_EQ(pax::HeaderName(name), "PaxHeader/" + std::string(87, 'a'));
  EXPECT_EQ(pax::HeaderName(std::string(200, 'b')).size(), 99u);
}

}  // namespace
