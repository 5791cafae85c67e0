// The wide JobInfo's 32 slots, called by the stub's wide job inside KPEStartJobW with wide records
// the adapter made from a test InitRecord: what reaches the host, what comes back converted, and
// which results the adapter keeps.
#include <cstring>

#include "adapter_fixture.h"
#include "ansi/record_conversion.h"
#include "boundary/record_allocator.h"
#include "layouts.h"

namespace adaptertest {
namespace {

using namespace hosttest;
using K = ansi::RecordKind;

// Plays the wide job: inside RunJob each test calls slots of the wide JobInfo and compares what
// the host callbacks logged with what came back. Wide records passed in come from the adapter's
// copy of an InitRecord, and each carries the address of the host record it was made from, which
// the host must receive in its place. Host records coming back are converted, and either kept in
// one of the adapter's caches or handed over to the caller. Tests of nested jobs also watch which
// wide job the KPE entries are routed to.
DWORD P(const void* p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// The wide records belong to the adapter's InitRecord copy, so they are valid only while the job
// is open and must not be released by a test.
class BridgeTest : public AdapterTest {
 protected:
  void SetUp() override {
    // Has to come first: it sets up the host and the stub that Init needs.
    AdapterTest::SetUp();
    TreeBuilder builder(arena, 12);
    init = builder.Build(K::InitRecord);
    ASSERT_EQ(Init(init), KPE_OK);
    const void* w = Adapter()->wideInitRecord;
    ASSERT_NE(w, nullptr);
    // Looks up one record of each kind the slots take, so the tests can pass records the adapter
    // converted itself.
    section = FindWide(K::SectionRecord, K::InitRecord, w);
    fieldObject = FindWide(K::FieldObjectData, K::InitRecord, w);
    valueFormat = FindWide(K::ValueFormatRecord, K::InitRecord, w);
    gridObject = FindWide(K::GridObjectData, K::InitRecord, w);
    object = FindWide(K::ObjectRecord, K::InitRecord, w);
    font = FindWide(K::FontRecord, K::InitRecord, w);
    objectLayout = FindWide(K::ObjectLayoutRecord, K::InitRecord, w);
    layout = FindWide(K::LayoutRecord, K::InitRecord, w);
    nestedInit = FindWide(K::NestedInitData, K::InitRecord, w);
    elementList = FindWide(K::ElementListData, K::InitRecord, w);
    for (const void* r : {section, fieldObject, valueFormat, gridObject, object, font, objectLayout,
                          layout, nestedInit, elementList})
      ASSERT_NE(r, nullptr) << "the InitRecord tree lacks a kind the slots take";
  }

  // A host record of the kind, every field set, as a host callback returns it.
  const void* HostResult(K kind) {
    // The builder is gone on return, but its records live in the fixture's arena and last for the
    // whole test.
    TreeBuilder builder(arena, 3);
    return builder.Build(kind);
  }

  const unsigned char* init = nullptr;
  const void *section, *fieldObject, *valueFormat, *gridObject, *object, *font, *objectLayout,
      *layout, *nestedInit, *elementList;
};

// The wide job has to pass back the context of the JobInfo it calls through, which is the adapter.
// The host's own context appears only on the far side.
void* Ctx(const JobInfo* w) { return w->hostCallbackContext; }

// The host is set to answer 99, so a slot that did forward its call would show both as a wrong
// result and as a logged call.
TEST_F(BridgeTest, ElevenSlotsAnswerZeroAndNeverReachTheHost) {
  for (unsigned slot : {10, 18, 22, 26, 30, 34, 46, 102, 110, 118, 122}) host.result[slot] = 99;
  RunJob([&](const JobInfo* w) {
    void* c = Ctx(w);
    EXPECT_EQ(w->slot10(c, 1, 2), 0);
    EXPECT_EQ(w->slot18(c), 0);
    EXPECT_EQ(w->slot22(c, 1, 2, 3), 0);
    EXPECT_EQ(w->slot26(c, 1, 2, 3), 0);
    EXPECT_EQ(w->slot30(c, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(w->slot34(c, 1), 0);
    EXPECT_EQ(w->slot46(c, 1, 2), 0);
    EXPECT_EQ(w->slot102(c, 1, 2), 0);
    EXPECT_EQ(w->slot110(c, 1, 2, 3), 0);
    EXPECT_EQ(w->slot118(c, 1, 2, 3), 0);
    EXPECT_EQ(w->slot122(c, 1, 2, 3), 0);
  });
  EXPECT_TRUE(host.calls.empty());
}

// The expected first argument is read from the tail of the wide record, where its host record's
// address is kept: slot 50 called with the wide section and 5 must reach the host as the host's
// section and 5.
TEST_F(BridgeTest, ForwardingSlotsHandTheHostItsOwnRecordsAndTheirValues) {
  struct Case {
    unsigned slot;
    std::function<LONG(const JobInfo*)> call;
    std::vector<DWORD> args;
  };
  const std::vector<Case> cases = {
      {14, [](const JobInfo* w) { return w->slot14(Ctx(w)); }, {}},
      {38, [](const JobInfo* w) { return w->slot38(Ctx(w)); }, {}},
      {42, [](const JobInfo* w) { return w->slot42(Ctx(w)); }, {}},
      {50, [&](const JobInfo* w) { return w->slot50(Ctx(w), section, 5); }, {Get32(section, 24), 5}},
      {58, [&](const JobInfo* w) { return w->slot58(Ctx(w), fieldObject, 6, 7); }, {Get32(fieldObject, 20), 6, 7}},
      {70, [&](const JobInfo* w) { return w->slot70(Ctx(w), object, 8); }, {Get32(object, 52), 8}},
      {98, [](const JobInfo* w) { return w->slot98(Ctx(w), 9); }, {9}},
  };
  // Each slot answers a number of its own, for example 0x10E for slot 14, so a mixed-up slot
  // cannot pass.
  for (const Case& c : cases) host.result[c.slot] = 0x100 + c.slot;
  RunJob([&](const JobInfo* w) {
    for (const Case& c : cases) EXPECT_EQ(c.call(w), static_cast<LONG>(0x100 + c.slot)) << c.slot;
  });
  // Stops here when a call is lost or doubled, since the comparison below pairs calls and cases by
  // position.
  ASSERT_EQ(host.calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(host.calls[i].slot, cases[i].slot);
    EXPECT_EQ(host.calls[i].context, kHostContext) << cases[i].slot;
    EXPECT_EQ(host.calls[i].args, cases[i].args) << cases[i].slot;
  }
}

// Several slots share a cache: 54 and 62, 66 and 134, 82 and 114. A later call in the table
// therefore releases an earlier result, which is why each result is checked straight after its own
// call.
TEST_F(BridgeTest, KeptResultsAreTheHostsRecordsConvertedAndHeldInTheirCaches) {
  using Cache = void* ansi::CAnsiAdapter::*;
  struct Case {
    unsigned slot;
    K kind;
    Cache cache;
    std::function<LONG(const JobInfo*, void**)> call;
    std::vector<DWORD> args;
  };
  const std::vector<Case> cases = {
      {54, K::StringSetRecord, &ansi::CAnsiAdapter::cachedStringSet,
       [&](const JobInfo* w, void** out) { return w->slot54(Ctx(w), fieldObject, out, 3); },
       {Get32(fieldObject, 20), 3}},
      {62, K::StringSetRecord, &ansi::CAnsiAdapter::cachedStringSet,
       [&](const JobInfo* w, void** out) {
         // The field here is not a text field, so 0x77 has to pass through as a plain value that
         // nobody dereferences.
         return w->slot62(Ctx(w), fieldObject, valueFormat, 4, reinterpret_cast<void*>(0x77), out);
       },
       {Get32(fieldObject, 20), Get32(valueFormat, 36), 4, 0x77}},
      {66, K::GridRecord, &ansi::CAnsiAdapter::cachedGrid,
       [&](const JobInfo* w, void** out) { return w->slot66(Ctx(w), gridObject, out); },
       {Get32(gridObject, 72)}},
      {82, K::ValueFormatRecord, &ansi::CAnsiAdapter::cachedValueFormat,
       [&](const JobInfo* w, void** out) { return w->slot82(Ctx(w), valueFormat, 5, out); },
       {Get32(valueFormat, 36), 5}},
      {86, K::ObjectLayoutRecord, &ansi::CAnsiAdapter::cachedObjectLayout,
       [&](const JobInfo* w, void** out) { return w->slot86(Ctx(w), objectLayout, out); },
       {Get32(objectLayout, 100)}},
      {90, K::LayoutRecord, &ansi::CAnsiAdapter::cachedLayout,
       [&](const JobInfo* w, void** out) { return w->slot90(Ctx(w), layout, out); },
       {Get32(layout, 88)}},
      {114, K::ValueFormatRecord, &ansi::CAnsiAdapter::cachedValueFormat,
       [&](const JobInfo* w, void** out) { return w->slot114(Ctx(w), valueFormat, 6, out, 7); },
       {Get32(valueFormat, 36), 6, 7}},
      {126, K::ElementListData, &ansi::CAnsiAdapter::cachedElementList,
       [&](const JobInfo* w, void** out) { return w->slot126(Ctx(w), elementList, out); },
       {Get32(elementList, 20)}},
      {134, K::GridRecord, &ansi::CAnsiAdapter::cachedGrid,
       [&](const JobInfo* w, void** out) { return w->slot134(Ctx(w), gridObject, out); },
       {Get32(gridObject, 72)}},
  };
  for (const Case& c : cases) host.record[c.slot] = HostResult(c.kind);
  RunJob([&](const JobInfo* w) {
    for (const Case& c : cases) {
      // Starts as a value that is neither null nor a record, so an out argument that was never
      // written is noticed.
      void* out = reinterpret_cast<void*>(1);
      ASSERT_EQ(c.call(w, &out), 0) << c.slot;
      // The wide job gets the cached record itself, so it must not release it.
      EXPECT_EQ(out, Adapter()->*c.cache) << c.slot;
      ExpectWideCopy(c.kind, host.record[c.slot], out, "slot " + std::to_string(c.slot));
    }
  });
  ASSERT_EQ(host.calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(host.calls[i].context, kHostContext) << cases[i].slot;
    EXPECT_EQ(host.calls[i].args, cases[i].args) << cases[i].slot;
  }
}

// The old result goes with every new call, before it is known whether that call succeeds. The wide
// job can therefore use a result only until its next call that shares the cache.
TEST_F(BridgeTest, SecondCallOfSlot82ReleasesTheFirstResultAlsoWhenItFails) {
  host.record[82] = HostResult(K::ValueFormatRecord);
  RunJob([&](const JobInfo* w) {
    long before = records::LiveBlocks();
    void* first = nullptr;
    ASSERT_EQ(w->slot82(Ctx(w), valueFormat, 1, &first), 0);
    ASSERT_NE(first, nullptr);
    long withFirst = records::LiveBlocks();
    void* second = nullptr;
    ASSERT_EQ(w->slot82(Ctx(w), valueFormat, 2, &second), 0);
    EXPECT_EQ(records::LiveBlocks(), withFirst) << "the first result made way for the second";
    host.result[82] = 3;  // the host fails, and still hands back a record
    void* third = reinterpret_cast<void*>(1);
    EXPECT_EQ(w->slot82(Ctx(w), valueFormat, 3, &third), 3);
    // A record that comes with a failing result is ignored here, unlike in slot 126.
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(Adapter()->cachedValueFormat, nullptr);
    EXPECT_EQ(records::LiveBlocks(), before);
  });
}

// The two slots share cachedGrid, so even a failing slot 134 invalidates the grid that slot 66
// returned.
TEST_F(BridgeTest, Slot134ReleasesTheGridOfSlot66) {
  host.record[66] = HostResult(K::GridRecord);
  RunJob([&](const JobInfo* w) {
    long before = records::LiveBlocks();
    void* grid = nullptr;
    ASSERT_EQ(w->slot66(Ctx(w), gridObject, &grid), 0);
    ASSERT_NE(grid, nullptr);
    host.result[134] = 4;
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(w->slot134(Ctx(w), gridObject, &other), 4);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(Adapter()->cachedGrid, nullptr);
    EXPECT_EQ(records::LiveBlocks(), before);
  });
}

// Older rows carry no cell count, so the conversion works it out from the grid and the host's grid
// object. Rows before index rows - 1 get kB cells and the rest get fields * kB: with rows 2 and
// fields 2, row 0 has 3 cells and rows 1 and 2 have 6.
TEST_F(BridgeTest, GridResultIsConvertedInTheContextOfTheHostsGridObject) {
  const void* g = GetPtr(gridObject, 72);
  // Signed, so that rows - 1 becomes -1 for an empty grid object and does not wrap to a huge
  // number.
  int rows = static_cast<int>(Get16(g, 12));
  unsigned fields = Get16(g, 22);
  constexpr unsigned kB = 3;
  std::vector<const void*> cells;
  // The array has to cover the largest count, fields * kB, so eight cells are enough for up to two
  // fields.
  for (unsigned i = 0; i < 8; ++i) cells.push_back(arena.Record(34));
  const void* cellArray = arena.Array(cells);
  std::vector<const void*> rowRecords;
  for (int i = 0; i < 3; ++i) {
    unsigned char* row = arena.Record(20);  // older rows: the count comes from the grid
    PutPtr(row, 8, cellArray);
    rowRecords.push_back(row);
  }
  unsigned char* grid = arena.Record(46);
  // Has to match the number of row records built above.
  Put16(grid, 6, 3);
  Put16(grid, 8, kB);
  Put32(grid, 42, 1);
  PutPtr(grid, 10, arena.Array(rowRecords));
  host.record[66] = grid;
  RunJob([&](const JobInfo* w) {
    void* out = nullptr;
    ASSERT_EQ(w->slot66(Ctx(w), gridObject, &out), 0);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 3; ++i) {
      unsigned expected = i < rows - 1 ? kB : fields * kB;
      // Offset 20 lies behind the end of a 20-byte host row, so the count read here exists only in
      // the wide row.
      EXPECT_EQ(Get32(GetPtr(GetPtr(out, 10), 4 * i), 20), expected) << "row " << i;
    }
  });
}

// Slot 126 goes by the record and not by the result: a failing host's list is still converted and
// cached, and a null record empties the cache even when the host reports success.
TEST_F(BridgeTest, ElementListIsConvertedWhateverTheHostAnswers) {
  host.record[126] = HostResult(K::ElementListData);
  host.result[126] = 5;
  RunJob([&](const JobInfo* w) {
    void* out = nullptr;
    EXPECT_EQ(w->slot126(Ctx(w), elementList, &out), 5);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, Adapter()->cachedElementList);
    ExpectWideCopy(K::ElementListData, host.record[126], out);
    host.record[126] = nullptr;
    host.result[126] = 0;
    EXPECT_EQ(w->slot126(Ctx(w), elementList, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Adapter()->cachedElementList, nullptr);
  });
}

// Slots 74 and 78 keep nothing in the adapter, so the caller has to release each copy. As with
// slot 126 the record decides and not the result: slot 74 answers 12 both times, yet the second
// call delivers a copy.
TEST_F(BridgeTest, HandedOverResultsBelongToTheWideJob) {
  host.result[74] = 12;
  RunJob([&](const JobInfo* w) {
    void* out = reinterpret_cast<void*>(0x5150);
    EXPECT_EQ(w->slot74(Ctx(w), font, &out), 12);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x5150)) << "no record: out stays as it was";
    host.record[74] = HostResult(K::FontRecord);
    host.record[78] = HostResult(K::ObjectFormatRecord);
    void* fontCopy = nullptr;
    void* formatCopy = nullptr;
    EXPECT_EQ(w->slot74(Ctx(w), font, &fontCopy), 12);
    EXPECT_EQ(w->slot78(Ctx(w), gridObject, &formatCopy), 0);
    ExpectWideCopy(K::FontRecord, host.record[74], fontCopy);
    ExpectWideCopy(K::ObjectFormatRecord, host.record[78], formatCopy);
    // Without these two releases the block count in TearDown would not come out even.
    ansi::ReleaseRecord(K::FontRecord, fontCopy);
    ansi::ReleaseRecord(K::ObjectFormatRecord, formatCopy);
  });
  // Index 0 is the call without a record; the host gets the same font address in both calls.
  EXPECT_EQ(host.Calls(74)[0]->args, std::vector<DWORD>{Get32(font, 116)});
  EXPECT_EQ(host.Calls(78)[0]->args, std::vector<DWORD>{Get32(gridObject, 72)});
}

// Here the host gives its record away, so the adapter has to release it once it is converted. It
// must therefore be a heap block of its own: the arena's record is copied into one, while the
// texts it points to stay in the arena.
TEST_F(BridgeTest, Slot106ReleasesTheHostsRecordThroughTheProcessHeap) {
  const void* built = HostResult(K::FontRecord);
  void* hostFont = records::Allocate(82);
  std::memcpy(hostFont, built, 82);
  host.record[106] = hostFont;
  RunJob([&](const JobInfo* w) {
    long withHostFont = records::LiveBlocks();
    void* out = nullptr;
    EXPECT_EQ(w->slot106(Ctx(w), font, &out, 9), 0);
    ASSERT_NE(out, nullptr);
    // Compared as a number only, since the record at this address has already been released.
    EXPECT_EQ(Get32(out, 116), P(hostFont));
    EXPECT_EQ(WideAt(out, 106), Widen(static_cast<const char*>(GetPtr(built, 74))));
    ansi::ReleaseRecord(K::FontRecord, out);
    // One block fewer than before the call: the wide copy came and went, and the host's block is
    // gone too.
    EXPECT_EQ(records::LiveBlocks(), withHostFont - 1) << "the host's record is released";
  });
  EXPECT_EQ(host.Calls(106)[0]->args, (std::vector<DWORD>{Get32(font, 116), 9}));
}

// For a field whose value type is 10 or 11 the value argument is a wide text, and the host has to
// receive it in ANSI. The field object is built here and converted by the test itself, which
// therefore releases it at the end.
TEST_F(BridgeTest, Slot62GivesTheHostTextValuesInAnsi) {
  for (unsigned valueType : {10u, 11u}) {
    unsigned char* field = arena.Record(24);
    Put16(field, 16, valueType);
    unsigned char* hostFieldObject = arena.Record(18);
    PutPtr(hostFieldObject, 14, field);
    void* textFieldObject = ansi::ConvertRecord(K::FieldObjectData, hostFieldObject, 2049);
    host.textArgument62 = true;
    // Cleared for each value type, so that index 0 below is the call of this round.
    host.calls.clear();
    RunJob([&](const JobInfo* w) {
      void* out = nullptr;
      EXPECT_EQ(w->slot62(Ctx(w), textFieldObject, valueFormat, 4, L"wide value", &out), 0);
      // The ANSI copy does not outlive the call.
      long blocks = records::LiveBlocks();
      // Fails the ANSI copy, the first allocation of the call. The host must then not be called,
      // as it would get no usable text.
      records::FailAllocation(1);
      EXPECT_EQ(w->slot62(Ctx(w), textFieldObject, valueFormat, 4, L"wide value", &out), KPE_NO_MEMORY);
      records::FailAllocation(0);
      EXPECT_EQ(records::LiveBlocks(), blocks);
    });
    ASSERT_EQ(host.Calls(62).size(), 1u) << "no host call when the text does not convert";
    EXPECT_EQ(host.Calls(62)[0]->text, "wide value");
    EXPECT_EQ(host.Calls(62)[0]->args[0], P(hostFieldObject));
    ansi::ReleaseRecord(K::FieldObjectData, textFieldObject);
  }
}

// The host receives the adapter's handle and not the wide nested job, so its KPE calls keep going
// through the adapter. If it answers with an error there is no nested job to end, so the slot
// itself has to switch the routing back.
TEST_F(BridgeTest, NestedJobAnsweredWithAnErrorEndsTheNestedRouting) {
  host.result[94] = 7;
  // A mark that the adapter only passes on.
  void* nestedJob = reinterpret_cast<void*>(0x4E57);
  RunJob([&](const JobInfo* w) {
    EXPECT_EQ(w->slot94(Ctx(w), nestedInit, nestedJob), 7);
    EXPECT_EQ(Adapter()->nestedActive, 0);
  });
  ASSERT_EQ(host.Calls(94).size(), 1u);
  EXPECT_EQ(host.Calls(94)[0]->context, kHostContext);
  EXPECT_EQ(host.Calls(94)[0]->args, (std::vector<DWORD>{Get32(nestedInit, 20), P(job)}));
}

// Success from the host leaves the nested job open even though it was never started. From then on
// the KPE entries go to the nested wide job, and KPEEndJob, still routed there itself, brings them
// back to the main one.
TEST_F(BridgeTest, NestedJobAcceptedWithoutRunningKeepsRoutingUntilItsEnd) {
  void* nestedJob = reinterpret_cast<void*>(0x4E57);
  RunJob([&](const JobInfo* w) {
    EXPECT_EQ(w->slot94(Ctx(w), nestedInit, nestedJob), 0);
    EXPECT_EQ(Adapter()->nestedActive, 1);
    EXPECT_EQ(Adapter()->nestedInstance, nestedJob);
  });
  EXPECT_EQ(KPEProcessRecord(job, 1, 2), KPE_OK);
  EXPECT_EQ(stub->lastJob[stubtest::kProcessRecordW], nestedJob);
  EXPECT_EQ(KPEEndJob(job), KPE_OK);
  EXPECT_EQ(stub->lastJob[stubtest::kEndJobW], nestedJob);
  EXPECT_EQ(Adapter()->nestedActive, 0);
  EXPECT_EQ(KPEProcessRecord(job, 1, 2), KPE_OK);
  EXPECT_EQ(stub->lastJob[stubtest::kProcessRecordW], stub->mainJob);
}

// Runs a whole nested job inside the main job's slot 94: the host starts, uses and ends it through
// the handle it was given. The main wide job is still inside its own start during this, so the
// nested one needs a separate wide JobInfo, and the main one must stay as it was.
TEST_F(BridgeTest, HostCallsDuringTheNestedJobReachTheNestedWideJob) {
  void* nestedJob = reinterpret_cast<void*>(0x4E57);
  void* nestedContext = reinterpret_cast<void*>(0x4E5700);
  JobInfo nestedHost = MakeHostJob(sizeof(JobInfo), 0x30B);
  // A context of its own tells calls for the nested host JobInfo from those for the main one.
  nestedHost.hostCallbackContext = nestedContext;
  host.nested = [&](void* handle) {
    EXPECT_EQ(handle, job);
    EXPECT_EQ(KPEStartJob(handle, &nestedHost), KPE_OK);
    EXPECT_EQ(stub->lastJob[stubtest::kStartJobW], nestedJob);
    EXPECT_EQ(Adapter()->nestedHostJob, &nestedHost);
    EXPECT_EQ(Adapter()->CurrentHostJob(), &nestedHost);
    // The stub saved the JobInfo of its latest start, which is the nested one.
    const JobInfo* nestedWide = stub->startJobInfo;
    EXPECT_EQ(nestedWide, Adapter()->nestedWideJob);
    EXPECT_NE(nestedWide, Adapter()->wideJob);
    EXPECT_EQ(nestedWide->jobValue, 0x30Bu);
    // The nested wide job's callbacks reach the nested host JobInfo.
    EXPECT_EQ(nestedWide->slot14(nestedWide->hostCallbackContext), 0);
    EXPECT_EQ(KPEProcessRecord(handle, 3, 4), KPE_OK);
    EXPECT_EQ(stub->lastJob[stubtest::kProcessRecordW], nestedJob);
    EXPECT_EQ(KPEEndJob(handle), KPE_OK);
    EXPECT_EQ(stub->lastJob[stubtest::kEndJobW], nestedJob);
  };
  RunJob([&](const JobInfo* w) {
    EXPECT_EQ(w->slot94(Ctx(w), nestedInit, nestedJob), 0);
    EXPECT_EQ(Adapter()->nestedActive, 0) << "the nested job's end routes back to the main job";
    EXPECT_EQ(w->slot14(Ctx(w)), 0);
  });
  ASSERT_EQ(host.Calls(14).size(), 2u);
  // The first call came from inside the nested job, the second after its end, so the contexts show
  // the switch there and back.
  EXPECT_EQ(host.Calls(14)[0]->context, nestedContext);
  EXPECT_EQ(host.Calls(14)[1]->context, kHostContext);
  EXPECT_EQ(Adapter()->CurrentHostJob(), &hostJob);
}

// The routing counts as nested only while the host's callback runs. Only a successful request with
// a text replaces the cached one. Success without a text sets out to null, and a failure leaves
// out untouched; both keep the cached text, so the pointer from the first call stays good.
TEST_F(BridgeTest, TextRequestKeepsItsTextUntilTheNextOne) {
  bool routedAsNested = false;
  // Samples the routing from within the callback, the only moment when the change can be seen.
  host.during = [&] { routedAsNested = Adapter()->nestedActive == 1; };
  host.record[130] = arena.Text("text one");
  RunJob([&](const JobInfo* w) {
    void* out = nullptr;
    EXPECT_EQ(w->slot130(Ctx(w), nestedInit, &out), 0);
    EXPECT_TRUE(routedAsNested);
    EXPECT_EQ(Adapter()->nestedActive, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, Adapter()->cachedText);
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(out)), L"text one");
    host.record[130] = nullptr;
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(w->slot130(Ctx(w), nestedInit, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Adapter()->cachedText, out) << "a request without a text keeps the last one";
    host.result[130] = 4;
    host.record[130] = arena.Text("text two");
    void* untouched = reinterpret_cast<void*>(0x5150);
    EXPECT_EQ(w->slot130(Ctx(w), nestedInit, &untouched), 4);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x5150));
    EXPECT_EQ(std::wstring(Adapter()->cachedText), L"text one");
  });
  EXPECT_EQ(host.Calls(130)[0]->args, std::vector<DWORD>{Get32(nestedInit, 20)});
}

// The request has to put back the routing it found and not simply clear it: nestedActive is 1
// before and must be 1 after, or the open nested job would lose its KPE calls.
TEST_F(BridgeTest, TextRequestDuringANestedJobLeavesItsRouting) {
  void* nestedJob = reinterpret_cast<void*>(0x4E57);
  host.record[130] = arena.Text("text");
  RunJob([&](const JobInfo* w) {
    ASSERT_EQ(w->slot94(Ctx(w), nestedInit, nestedJob), 0);
    void* out = nullptr;
    EXPECT_EQ(w->slot130(Ctx(w), nestedInit, &out), 0);
    EXPECT_EQ(Adapter()->nestedActive, 1);
    EXPECT_EQ(host.Calls(130)[0]->context, kHostContext) << "text requests go to the main JobInfo";
  });
  // Goes to the nested job and closes it.
  EXPECT_EQ(KPEEndJob(job), KPE_OK);
}

// Covers both ways a callback can be absent: a null slot within the size (14) and a slot the size
// does not cover (98). Slots the shorter record does cover, such as 38 and 82, work as usual.
TEST_F(BridgeTest, CallbacksTheHostDoesNotHaveAreNotCalled) {
  // Slot 98 takes bytes 98 to 101, and only those from 100 on are cleared, so what is left of it
  // need not be null. The size has to decide: 102 is more than 100.
  JobInfo partial = MakeHostJob(100);  // ends before slot 98
  partial.slot14 = nullptr;
  host.record[82] = HostResult(K::ValueFormatRecord);
  RunJob([&](const JobInfo* w) {
    EXPECT_EQ(w->slot14(Ctx(w)), KPE_INVALID_ARGUMENT);
    EXPECT_EQ(w->slot98(Ctx(w), 1), KPE_INVALID_ARGUMENT);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(w->slot82(Ctx(w), valueFormat, 1, &out), 0);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(w->slot38(Ctx(w)), 0);
  }, &partial);
  // The error has to come from the adapter itself, without a call to the host.
  EXPECT_EQ(host.Calls(14).size() + host.Calls(98).size(), 0u);
  EXPECT_EQ(host.Calls(38).size(), 1u);
}

}  // namespace
}  // namespace adaptertest
