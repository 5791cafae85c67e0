// CAnsiAdapter and the ANSI job entry points against the wide stub DLLs: the entry table, what
// each entry passes on, the output path, the error text, the failures and what they leave.
#include <cstring>

#include "adapter_fixture.h"
#include "boundary/record_allocator.h"
#include "layouts.h"

namespace adaptertest {
namespace {

using namespace hosttest;
using stubtest::StubState;
using K = ansi::RecordKind;

// Checks the ANSI entry points one by one against the stub: Init or a KPE call goes in, and the
// stub's counters and saved arguments show what reached the wide side. Results and failures are
// set in the stub before the call under test. The fixture's TearDown completes many of the tests,
// since it ends the open job and compares the number of live blocks. A test that ends its job
// itself therefore sets job to null.
TEST_F(AdapterTest, LoadsTheWideEntriesAndInitialisesTheModuleAtLevel2049) {
  ASSERT_EQ(Init(), KPE_OK);
  EXPECT_EQ(stub->calls[stubtest::kInitializeW], 1);
  EXPECT_EQ(stub->initializeLevel, 2049u);
  EXPECT_EQ(Adapter()->module, module);
  // The full variant exports two of the optional entries, so every other optional one must be null
  // in the adapter's table.
  for (int e = 0; e < ansi::kWideEntryCount; ++e) {
    bool present = std::strcmp(ansi::kWideEntryTable[e].name, "KPEProcessRecordW") == 0 ||
                   std::strcmp(ansi::kWideEntryTable[e].name, "KPEGetPageNW") == 0 ||
                   ansi::kWideEntryTable[e].required;
    EXPECT_EQ(Adapter()->wideEntryTable[e] != nullptr, present) << ansi::kWideEntryTable[e].name;
  }
}

// The entries are looked up before KPEInitializeW is called, so a refused module has nothing to be
// terminated.
TEST_F(AdapterTest, ModuleWithoutGetErrorTextAnswersSevenWithoutInitialising) {
  EXPECT_EQ(Init(nullptr, "no_error_text"), KPE_NO_WIDE_ENTRIES);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(stub->calls[stubtest::kInitializeW], 0);
  EXPECT_EQ(stub->calls[stubtest::kInitExportFormatW], 0);
  // A null module gets the same answer as one that lacks a required entry.
  EXPECT_EQ(ansi::InitExportFormat(nullptr, &ansiList, 0, nullptr, 0, &options, &job, &list),
            KPE_NO_WIDE_ENTRIES);
}

TEST_F(AdapterTest, ModuleWithoutOptionalEntriesWorksAndItsOptionalCallsAnswerZero) {
  ASSERT_EQ(Init(nullptr, "required_only"), KPE_OK);
  EXPECT_EQ(KPEProcessRecord(job, 1, 2), KPE_OK);
  EXPECT_EQ(KPEGetPageN(job), 0);
  // The counters only go up, so a sum of zero means that neither entry was called.
  EXPECT_EQ(stub->calls[stubtest::kProcessRecordW] + stub->calls[stubtest::kGetPageNW], 0);
}

// Each entry gets a result of its own (21, 22, 23), so a call routed to the wrong wide entry shows
// up as a wrong number.
TEST_F(AdapterTest, EntriesPassTheirArgumentsToTheWideJobUnchanged) {
  ASSERT_EQ(Init(), KPE_OK);
  EXPECT_EQ(stub->initHostContext, 0x1234u);
  EXPECT_EQ(stub->initValue, 77u);
  EXPECT_EQ(stub->initOptions, &options) << "FormatOptions pass through as they are";
  EXPECT_EQ(stub->initRecord, nullptr);
  EXPECT_EQ(list, &ansiList);
  FormatOptions* encoded = nullptr;
  WORD size = 0;
  stub->encodeResult = 21;
  EXPECT_EQ(KPEEncodeFormatOptions(job, &encoded, &size), 21);
  // The wide job gets the address of the caller's own variable and not of one inside the adapter,
  // so what it writes there reaches the caller directly.
  EXPECT_EQ(stub->encodeOut, &encoded);
  EXPECT_EQ(stub->encodeSize, &size);
  FormatOptions* decoded = nullptr;
  stub->decodeResult = 22;
  EXPECT_EQ(KPEDecodeFormatOptions(job, &decoded), 22);
  EXPECT_EQ(stub->decodeOut, &decoded);
  stub->processResult = 23;
  EXPECT_EQ(KPEProcessRecord(job, 0xAAAA, 0xBBBB), 23);
  EXPECT_EQ(stub->processFirst, 0xAAAAu);
  EXPECT_EQ(stub->processSecond, 0xBBBBu);
  stub->pageResult = 0x1234;
  EXPECT_EQ(KPEGetPageN(job), 0x1234);
  for (int e : {stubtest::kEncodeFormatOptionsW, stubtest::kDecodeFormatOptionsW,
                stubtest::kProcessRecordW, stubtest::kGetPageNW})
    EXPECT_EQ(stub->lastJob[e], stub->mainJob) << e;
  // Zeroed first, so that the 0x55 below can only come from this call.
  stub->termValue = 0;
  EXPECT_EQ(KPETermExportFormat(job, 0x55), KPE_OK);
  // The term has destroyed the adapter, so TearDown must not see the handle again.
  job = nullptr;
  EXPECT_EQ(stub->termValue, 0x55u);
  EXPECT_EQ(stub->lastJob[stubtest::kTermExportFormatW], stub->mainJob);
  EXPECT_EQ(stub->calls[stubtest::kTerminateW], 1);
}

TEST_F(AdapterTest, WideJobReceivesTheWideCopyOfTheInitRecord) {
  TreeBuilder builder(arena, 12);
  const unsigned char* init = builder.Build(K::InitRecord);
  ASSERT_EQ(Init(init), KPE_OK);
  // The wide job gets the adapter's own copy and not a second one, so the record lives as long as
  // the adapter does.
  EXPECT_EQ(stub->initRecord, Adapter()->wideInitRecord);
  ExpectWideCopy(K::InitRecord, init, stub->initRecord);
}

// The list record belongs to the caller and outlives the adapter, while the text it points to is
// the adapter's. The term therefore has to set the pointer back to null, or the record would point
// to released memory.
TEST_F(AdapterTest, OutputPathIsPublishedInAnsiAndTakenBackWithTheAdapter) {
  stub->outputPath = L"C:\\Temp\\report.pdf.tgz";
  ASSERT_EQ(Init(), KPE_OK);
  ASSERT_NE(ansiFile.outputPathA, nullptr);
  EXPECT_STREQ(ansiFile.outputPathA, "C:\\Temp\\report.pdf.tgz");
  EXPECT_EQ(ansiFile.outputPathA, Adapter()->ansiOutputPath);
  EXPECT_EQ(KPETermExportFormat(job, 0), KPE_OK);
  job = nullptr;
  EXPECT_EQ(ansiFile.outputPathA, nullptr);
}

// KPEInitializeW had succeeded by then, so exactly one KPETerminateW has to balance it although no
// job came to be.
TEST_F(AdapterTest, FailingWideInitEndsTheModuleUseAndLeavesNoHandle) {
  stub->initResult = 9;
  EXPECT_EQ(Init(), 9);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(stub->calls[stubtest::kInitializeW], 1);
  EXPECT_EQ(stub->calls[stubtest::kTerminateW], 1);
  EXPECT_EQ(ansiFile.outputPathA, nullptr);
}

// An initialise that failed is not balanced: KPETerminateW belongs only to a successful one.
TEST_F(AdapterTest, FailingInitializeIsAnsweredAsItIs) {
  stub->initializeResult = 8;
  EXPECT_EQ(Init(), 8);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(stub->calls[stubtest::kInitExportFormatW], 0);
  EXPECT_EQ(stub->calls[stubtest::kTerminateW], 0);
}

// The handle is gone even though the term reports 6, so a caller must not try again with it.
// TearDown's block count shows that the adapter was released.
TEST_F(AdapterTest, FailingWideTermSkipsTerminateButDestroysTheAdapter) {
  ASSERT_EQ(Init(), KPE_OK);
  stub->termResult = 6;
  EXPECT_EQ(KPETermExportFormat(job, 0), 6);
  job = nullptr;
  EXPECT_EQ(stub->calls[stubtest::kTerminateW], 0);
}

// Moves the failing allocation one step further each round, from the first one on, until an init
// gets through with both its record copy and its path. Each round must leave the block count where
// it started, so the round number in a message names the allocation whose failure was handled
// wrongly.
TEST_F(AdapterTest, NoMemoryAtAnyStepOfInitLeavesNothing) {
  TreeBuilder builder(arena, 12);
  const unsigned char* init = builder.Build(K::InitRecord);
  stub->outputPath = L"C:\\Temp\\report.pdf.tgz";
  bool sawSuccess = false;
  for (long n = 1; n < 1000 && !sawSuccess; ++n) {
    records::FailAllocation(n);
    LONG r = Init(init);
    // Switched off at once, so that a failure still pending cannot hit the term or the next round.
    records::FailAllocation(0);
    ASSERT_TRUE(r == KPE_OK || r == KPE_NO_MEMORY) << n;
    if (r == KPE_NO_MEMORY) {
      EXPECT_EQ(job, nullptr) << n;
    } else {
      // Only a failed InitRecord conversion lets the init succeed: the wide job gets null.
      if (!Adapter()->wideInitRecord) EXPECT_EQ(stub->initRecord, nullptr);
      // Both being present means that n lay beyond the last allocation of the init.
      sawSuccess = Adapter()->wideInitRecord && Adapter()->ansiOutputPath;
      EXPECT_EQ(KPETermExportFormat(job, 0), KPE_OK);
      job = nullptr;
    }
    // The counters run on over all rounds, so they agree only if every round was balanced.
    EXPECT_EQ(stub->calls[stubtest::kInitializeW], stub->calls[stubtest::kTerminateW]) << n;
    ASSERT_EQ(records::LiveBlocks(), blocksBefore) << n;
  }
  // Tells a loop that ended with a complete init from one that ran into its limit of 1000.
  EXPECT_TRUE(sawSuccess);
}

// The wide JobInfo carries the adapter as its callback context, which is how a slot finds its way
// back to the host. Its size is 10 bytes before the slots plus 32 slots of 4, so 138. The host's
// JobInfo is kept by address, so it has to outlive the job.
TEST_F(AdapterTest, StartJobBuildsTheWideJobInfoAndRoutesToTheMainJob) {
  ASSERT_EQ(Init(), KPE_OK);
  stub->startResult = 31;
  const JobInfo* wide = nullptr;
  EXPECT_EQ(RunJob([&](const JobInfo* j) { wide = j; }), 31);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide, Adapter()->wideJob);
  EXPECT_EQ(wide->structSize, 138);
  EXPECT_EQ(wide->hostCallbackContext, Adapter());
  EXPECT_EQ(wide->jobValue, 0x10Bu);
  EXPECT_EQ(Adapter()->hostJob, &hostJob);
  EXPECT_EQ(Adapter()->CurrentHostJob(), &hostJob);
  EXPECT_EQ(stub->lastJob[stubtest::kStartJobW], stub->mainJob);
}

// An unchanged block count after the second start means that the new wide JobInfo took the place
// of the old one and did not join it.
TEST_F(AdapterTest, SecondStartReleasesTheFirstWideJobInfo) {
  ASSERT_EQ(Init(), KPE_OK);
  ASSERT_EQ(KPEStartJob(job, &hostJob), KPE_OK);
  long afterFirst = records::LiveBlocks();
  JobInfo other = MakeHostJob(sizeof(JobInfo), 0x20B);
  ASSERT_EQ(KPEStartJob(job, &other), KPE_OK);
  EXPECT_EQ(records::LiveBlocks(), afterFirst);
  EXPECT_EQ(Adapter()->hostJob, &other);
  EXPECT_EQ(Adapter()->wideJob->jobValue, 0x20Bu);
}

TEST_F(AdapterTest, StartWithoutJobInfoOrMemoryDoesNotReachTheWideJob) {
  ASSERT_EQ(Init(), KPE_OK);
  EXPECT_EQ(KPEStartJob(job, nullptr), KPE_INVALID_ARGUMENT);
  // Fails the first allocation the start makes, which comes before any call to the wide job.
  records::FailAllocation(1);
  EXPECT_EQ(KPEStartJob(job, &hostJob), KPE_NO_MEMORY);
  records::FailAllocation(0);
  EXPECT_EQ(stub->calls[stubtest::kStartJobW], 0);
}

// A slot exists when the host's size covers all 4 of its bytes. With size 134, slot 130 ends at
// byte 134 and is there, while slot 134 would end at 138 and is null. Slots below 130 exist for
// all three sizes.
TEST_F(AdapterTest, WideJobInfoOfOlderHostsLacksTheSlotsTheyDoNotHave) {
  ASSERT_EQ(Init(), KPE_OK);
  for (WORD size : {130, 134, 138}) {
    JobInfo older = MakeHostJob(size);
    ASSERT_EQ(KPEStartJob(job, &older), KPE_OK);
    const JobInfo* wide = Adapter()->wideJob;
    auto slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(wide) + 10);
    for (int i = 0; i < KPE_JOBINFO_SLOTS; ++i) {
      unsigned slot = 10 + 4 * i;
      bool present = slot < 130 || (slot == 130 && size >= 134) || (slot == 134 && size >= 138);
      void* address;
      // Copied bytewise because the slots start at offset 10 and so are not aligned to 4.
      std::memcpy(&address, reinterpret_cast<const char*>(slots) + 4 * i, 4);
      EXPECT_EQ(address != nullptr, present) << "size " << size << " slot " << slot;
    }
  }
}

// The wide result 9 is dropped, but the call itself still has to arrive.
TEST_F(AdapterTest, EndJobAnswersZeroWhateverTheWideJobSays) {
  ASSERT_EQ(Init(), KPE_OK);
  stub->endResult = 9;
  EXPECT_EQ(KPEEndJob(job), KPE_OK);
  EXPECT_EQ(stub->calls[stubtest::kEndJobW], 1);
}

// The buffer holds three bytes for each UTF-16 unit plus the NUL: 10 units give 31 bytes, 4 units
// give 13. The adapter keeps one text at a time, so a caller's pointer is good only until the next
// call. A null text also releases the old one.
TEST_F(AdapterTest, ErrorTextIsConvertedIntoThreeBytesAUnitAndReplacedByTheNextCall) {
  ASSERT_EQ(Init(), KPE_OK);
  stub->errorText = L"0123456789";
  const char* first = KPEGetErrorText(job);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "0123456789");
  EXPECT_EQ(BlockSize(first), 31u);
  long afterFirst = records::LiveBlocks();
  stub->errorText = L"no \x0E01";  // the default character where the code page lacks one
  const char* second = KPEGetErrorText(job);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(records::LiveBlocks(), afterFirst) << "the first text is released";
  // Holds only where the code page in use lacks U+0E01.
  EXPECT_STREQ(second, "no ?");
  EXPECT_EQ(BlockSize(second), 3u * 4 + 1);
  stub->errorText = nullptr;
  EXPECT_EQ(KPEGetErrorText(job), nullptr);
  EXPECT_EQ(Adapter()->errorTextA, nullptr);
  EXPECT_EQ(records::LiveBlocks(), afterFirst - 1);
}

// Ending a null job counts as success, while the other entries with a status refuse it.
// KPEGetPageN and KPEGetErrorText have no status to return and answer 0 and null.
TEST_F(AdapterTest, NullHandlesAreAnsweredAsTheWideEntriesAnswerANullJob) {
  FormatOptions* out = nullptr;
  WORD size = 0;
  EXPECT_EQ(KPETermExportFormat(nullptr, 0), KPE_OK);
  EXPECT_EQ(KPEEncodeFormatOptions(nullptr, &out, &size), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(KPEDecodeFormatOptions(nullptr, &out), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(KPEStartJob(nullptr, &hostJob), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(KPEEndJob(nullptr), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(KPEProcessRecord(nullptr, 1, 2), KPE_INVALID_ARGUMENT);
  EXPECT_EQ(KPEGetPageN(nullptr), 0);
  EXPECT_EQ(KPEGetErrorText(nullptr), nullptr);
  // Without a place to store the handle the init is refused before the module is used.
  EXPECT_EQ(ansi::InitExportFormat(module, &ansiList, 0, nullptr, 0, &options, nullptr, &list),
            KPE_INVALID_ARGUMENT);
  // No wide entry at all may have been reached, KPEInitializeW included.
  for (int e = 0; e < stubtest::kStubEntryCount; ++e) EXPECT_EQ(stub->calls[e], 0) << e;
}

}  // namespace
}  // namespace adaptertest
