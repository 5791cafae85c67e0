// KPEA2WFormatOptions and KPEW2AFormatOptions: both forms of the record, the unusable ones, the
// 16-bit size limit, and memory running out.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "boundary/record_allocator.h"
#include "host_records.h"
#include "kpe.h"

namespace {

using hosttest::BlockSize;

// What KPEFreeFormatOptions does with a record made here.
void Free(FormatOptions* record) {
  // Tests may pass a null record, as the size limit test does after a refused conversion.
  if (!record) return;
  // A nonzero flatSize means the text lies inside the record's own block, so only the pointer form
  // has a second block to release. It goes first because its address is read from the record.
  if (!record->flatSize && record->filePath) records::Release(const_cast<wchar_t*>(record->filePath));
  records::Release(record);
}

// A flat record: the header, then the text bytes (terminator included when the caller puts it).
std::vector<unsigned char> Flat(const void* text, std::size_t textBytes, DWORD offset = 12) {
  // The vector starts zeroed, so header fields not set below are 0.
  std::vector<unsigned char> r(12 + textBytes);
  std::memcpy(r.data() + 12, text, textBytes);
  auto* h = reinterpret_cast<FormatOptions*>(r.data());
  // Both sizes count header plus text. The cast loses nothing for the largest source used here, 12
  // + 32762 = 32774 bytes.
  h->structSize = h->flatSize = static_cast<WORD>(r.size());
  // The offset is taken as given, so a caller can ask for a record without text (0) or one whose
  // offset is unusable (4 or 16).
  h->filePathOffset = offset;
  h->compressFile = 1;
  return r;
}

// Checks every test for leaks: the number of live record blocks must be the same after the test as
// before it. A test therefore has to pass each converted record to Free, and a conversion that
// fails must release what it had already allocated.
class FormatOptionsConversion : public ::testing::Test {
 protected:
  void SetUp() override { before_ = records::LiveBlocks(); }
  void TearDown() override { EXPECT_EQ(records::LiveBlocks(), before_); }
  long before_ = 0;
};

TEST_F(FormatOptionsConversion, FlatAnsiBecomesFlatWide) {
  auto source = Flat("C:\\a.txt", 9);
  FormatOptions* out = nullptr;
  ASSERT_EQ(KPEA2WFormatOptions(reinterpret_cast<FormatOptions*>(source.data()), &out), KPE_OK);
  ASSERT_NE(out, nullptr);
  // The 9 ANSI bytes, terminator included, become 9 UTF-16 units: 12 + 2 * 9 = 30.
  EXPECT_EQ(out->structSize, 30);
  EXPECT_EQ(out->flatSize, 30);
  EXPECT_EQ(out->filePathOffset, 12u);
  EXPECT_EQ(out->compressFile, 1u);
  EXPECT_EQ(BlockSize(out), 30u);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(reinterpret_cast<char*>(out) + 12)), L"C:\\a.txt");
  Free(out);
}

TEST_F(FormatOptionsConversion, PointerAnsiBecomesPointerWide) {
  FormatOptions source{};
  source.structSize = 12;
  source.filePathA = "C:\\a.txt";
  // The value must arrive as it is, not reduced to 0 or 1.
  source.compressFile = 7;
  FormatOptions* out = nullptr;
  ASSERT_EQ(KPEA2WFormatOptions(&source, &out), KPE_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->structSize, 12);
  EXPECT_EQ(out->flatSize, 0);
  EXPECT_EQ(out->compressFile, 7u);
  // In the pointer form the record's block is the bare header; the text has a block of its own, 2
  // * 9 = 18 bytes.
  EXPECT_EQ(BlockSize(out), 12u);
  ASSERT_NE(out->filePath, nullptr);
  EXPECT_EQ(BlockSize(out->filePath), 18u);
  EXPECT_EQ(std::wstring(out->filePath), L"C:\\a.txt");
  Free(out);
}

TEST_F(FormatOptionsConversion, FlatWideBecomesFlatAnsi) {
  auto source = Flat(L"C:\\a.txt", 18);
  FormatOptions* out = nullptr;
  ASSERT_EQ(KPEW2AFormatOptions(reinterpret_cast<FormatOptions*>(source.data()), &out), KPE_OK);
  ASSERT_NE(out, nullptr);
  // The size follows the room reserved, not the bytes used: two ANSI bytes for each wide unit, as
  // a double-byte code page may need, so 12 + 2 * 9 = 30 although this text fills only 9 of the
  // 18.
  EXPECT_EQ(out->structSize, 30);
  EXPECT_EQ(out->flatSize, 30);
  EXPECT_EQ(out->filePathOffset, 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out) + 12), "C:\\a.txt");
  Free(out);
}

TEST_F(FormatOptionsConversion, PointerWideBecomesPointerAnsi) {
  FormatOptions source{};
  source.structSize = 12;
  source.filePath = L"C:\\a.txt";
  FormatOptions* out = nullptr;
  ASSERT_EQ(KPEW2AFormatOptions(&source, &out), KPE_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->flatSize, 0);
  // The same two bytes per wide unit are reserved here, 2 * 9 = 18.
  EXPECT_EQ(BlockSize(out->filePathA), 18u);
  EXPECT_EQ(std::string(out->filePathA), "C:\\a.txt");
  Free(out);
}

TEST_F(FormatOptionsConversion, RecordsWithoutTextStayWithoutText) {
  for (auto convert : {KPEA2WFormatOptions, KPEW2AFormatOptions}) {
    FormatOptions pointer{};
    pointer.structSize = 12;
    FormatOptions* out = nullptr;
    ASSERT_EQ(convert(&pointer, &out), KPE_OK);
    EXPECT_EQ(out->filePath, nullptr);
    Free(out);
    // A flat record of the header alone, where offset 0 stands for no text. It must stay flat,
    // with flatSize 12, and not turn into the pointer form.
    auto flat = Flat("", 0, 0);
    ASSERT_EQ(convert(reinterpret_cast<FormatOptions*>(flat.data()), &out), KPE_OK);
    EXPECT_EQ(out->structSize, 12);
    EXPECT_EQ(out->flatSize, 12);
    EXPECT_EQ(out->filePathOffset, 0u);
    Free(out);
  }
}

TEST_F(FormatOptionsConversion, UnusableSourcesAnswerFiveAndStayUnchanged) {
  struct Case {
    const char* what;
    std::vector<unsigned char> record;
  };
  std::vector<Case> cases;
  // Each size is below the 12-byte header. The buffer still holds 12 bytes, so only the stated
  // size makes the record unusable.
  for (WORD size : {0, 1, 2, 6, 11}) {
    std::vector<unsigned char> r(12, 0);
    r[0] = static_cast<unsigned char>(size);
    cases.push_back({"short structSize", r});
  }
  auto flat = Flat("abc", 4);
  flat[10] = 8;  // a flatSize smaller than the header
  cases.push_back({"flatSize below 12", flat});
  cases.push_back({"text offset inside the header", Flat("abc", 4, 4)});
  // This record is 12 + 4 = 16 bytes long, so offset 16 is the first byte behind it.
  cases.push_back({"text offset past the end", Flat("abc", 4, 16)});
  for (auto convert : {KPEA2WFormatOptions, KPEW2AFormatOptions}) {
    for (Case& c : cases) {
      std::vector<unsigned char> copy = c.record;
      // A non-null start value shows that the conversion itself clears out when it refuses a
      // record.
      FormatOptions* out = reinterpret_cast<FormatOptions*>(1);
      EXPECT_EQ(convert(reinterpret_cast<FormatOptions*>(c.record.data()), &out), KPE_INVALID_ARGUMENT) << c.what;
      EXPECT_EQ(out, nullptr) << c.what;
      EXPECT_EQ(copy, c.record) << c.what << ": the source changed";
    }
    FormatOptions* out = reinterpret_cast<FormatOptions*>(1);
    // A null source is no error and gives a null result, but a null out is refused even then.
    EXPECT_EQ(convert(nullptr, &out), KPE_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(convert(nullptr, nullptr), KPE_INVALID_ARGUMENT);
  }
}

TEST_F(FormatOptionsConversion, SourceIsNeverWritten) {
  auto flat = Flat("C:\\a.txt", 9);
  auto copy = flat;
  FormatOptions* out = nullptr;
  ASSERT_EQ(KPEA2WFormatOptions(reinterpret_cast<FormatOptions*>(flat.data()), &out), KPE_OK);
  Free(out);
  EXPECT_EQ(flat, copy);
  auto wide = Flat(L"C:\\a.txt", 18);
  copy = wide;
  ASSERT_EQ(KPEW2AFormatOptions(reinterpret_cast<FormatOptions*>(wide.data()), &out), KPE_OK);
  Free(out);
  EXPECT_EQ(wide, copy);
}

TEST_F(FormatOptionsConversion, FlatTextWithoutTerminatorEndsWithTheRecord) {
  // The vector ends right after the 'd', so the converter has to stop at the record's size and add
  // the terminator itself: five wide units, 12 + 2 * 5 = 22 bytes.
  auto ansi = Flat("abcd", 4);
  FormatOptions* out = nullptr;
  ASSERT_EQ(KPEA2WFormatOptions(reinterpret_cast<FormatOptions*>(ansi.data()), &out), KPE_OK);
  EXPECT_EQ(out->structSize, 12 + 2 * 5);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(reinterpret_cast<char*>(out) + 12)), L"abcd");
  Free(out);
  auto wide = Flat(L"abc", 6);
  ASSERT_EQ(KPEW2AFormatOptions(reinterpret_cast<FormatOptions*>(wide.data()), &out), KPE_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out) + 12), "abc");
  Free(out);
}

TEST_F(FormatOptionsConversion, FlatRecordThatWouldPass65535BytesAnswersFive) {
  // 12 + 2 * (n + 1) bytes: 65534 for n = 32760 fits, 65536 for n = 32761 does not.
  for (std::size_t n : {32760u, 32761u}) {
    std::string text(n, 'x');
    // The source stays well within 16 bits, at most 32774 bytes; only the wide result can grow too
    // large. A size of 65536 would wrap to 0 in the WORD fields, so it has to be refused.
    auto source = Flat(text.c_str(), n + 1);
    FormatOptions* out = nullptr;
    LONG r = KPEA2WFormatOptions(reinterpret_cast<FormatOptions*>(source.data()), &out);
    if (n == 32760) {
      ASSERT_EQ(r, KPE_OK);
      EXPECT_EQ(out->structSize, 65534);
    } else {
      EXPECT_EQ(r, KPE_INVALID_ARGUMENT);
      EXPECT_EQ(out, nullptr);
    }
    Free(out);
  }
}

TEST_F(FormatOptionsConversion, NoMemoryAnswersTwoAndLeavesNothing) {
  // All four sources are built once, outside the record allocator, and serve every round below.
  FormatOptions pointerA{};
  pointerA.structSize = 12;
  pointerA.filePathA = "C:\\a.txt";
  FormatOptions pointerW{};
  pointerW.structSize = 12;
  pointerW.filePath = L"C:\\a.txt";
  auto flatA = Flat("C:\\a.txt", 9);
  auto flatW = Flat(L"C:\\a.txt", 18);
  struct Case {
    decltype(&KPEA2WFormatOptions) convert;
    const FormatOptions* source;
  };
  const Case cases[] = {{KPEA2WFormatOptions, &pointerA},
                        {KPEA2WFormatOptions, reinterpret_cast<FormatOptions*>(flatA.data())},
                        {KPEW2AFormatOptions, &pointerW},
                        {KPEW2AFormatOptions, reinterpret_cast<FormatOptions*>(flatW.data())}};
  for (const Case& c : cases) {
    // Each round lets a later allocation fail, until n passes the number the conversion makes and
    // it succeeds. The loop has no other end.
    for (long n = 1;; ++n) {
      long before = records::LiveBlocks();
      FormatOptions* out = reinterpret_cast<FormatOptions*>(1);
      records::FailAllocation(n);
      LONG r = c.convert(c.source, &out);
      // The failure is switched off before the result is looked at, so that it cannot reach into
      // later work.
      records::FailAllocation(0);
      if (r == KPE_OK) {
        Free(out);
        // Success must come at n = 3 or later, which means that both n = 1 and n = 2 made the
        // conversion fail, for flat records as well as for pointer records.
        EXPECT_GT(n, 2);
        break;
      }
      EXPECT_EQ(r, KPE_NO_MEMORY) << n;
      EXPECT_EQ(out, nullptr) << n;
      // The second failure is the telling one: the block obtained first must be given back.
      EXPECT_EQ(records::LiveBlocks(), before) << n;
    }
  }
}

}  // namespace
