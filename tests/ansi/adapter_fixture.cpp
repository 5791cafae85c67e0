// The adapter driven against a wide stub DLL by a host of the test's own.
#include "adapter_fixture.h"

#include <map>

#include "boundary/record_allocator.h"

namespace adaptertest {

// Plays the adapter's host: builds a host JobInfo whose callbacks log what reaches them and answer
// with prepared values, and prepares and reads the state of the wide stub DLLs. Init creates the
// adapter, RunJob enters the stub's wide job, and the calls that job makes come back through the
// adapter into these callbacks. The callbacks are plain functions that get no pointer to the test,
// so they find their Host through currentHost, which SetUp sets and TearDown clears.
Host* currentHost = nullptr;

// The pointers lead into calls, so another host callback or a clear() leaves them dangling.
std::vector<const HostCall*> Host::Calls(unsigned slot) const {
  std::vector<const HostCall*> found;
  for (const HostCall& c : calls)
    if (c.slot == slot) found.push_back(&c);
  return found;
}

namespace {

DWORD P(const void* p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// The call is logged before during runs, so during already sees it. The out argument is written
// whatever the result is, so a test can have a host that fails and still returns a record.
LONG Log(unsigned slot, void* context, std::vector<DWORD> args, void** out = nullptr) {
  Host& h = *currentHost;
  h.calls.push_back({slot, context, std::move(args), {}});
  if (h.during) h.during();
  if (out) *out = const_cast<void*>(h.record[slot]);
  return h.result[slot];
}

// The slot number is a template argument because a callback is not told through which slot it was
// called.
template <unsigned S>
LONG KPEAPI H0(void* c) { return Log(S, c, {}); }
template <unsigned S>
LONG KPEAPI H1(void* c, DWORD a) { return Log(S, c, {a}); }
template <unsigned S>
LONG KPEAPI H2(void* c, DWORD a, DWORD b) { return Log(S, c, {a, b}); }
template <unsigned S>
LONG KPEAPI H3(void* c, DWORD a, DWORD b, DWORD d) { return Log(S, c, {a, b, d}); }
template <unsigned S>
LONG KPEAPI H5(void* c, DWORD a, DWORD b, DWORD d, DWORD e, DWORD f) { return Log(S, c, {a, b, d, e, f}); }
template <unsigned S>
LONG KPEAPI HRecordValue(void* c, const void* r, DWORD a) { return Log(S, c, {P(r), a}); }
template <unsigned S>
LONG KPEAPI HRecordValue2(void* c, const void* r, DWORD a, DWORD b) { return Log(S, c, {P(r), a, b}); }
template <unsigned S>
LONG KPEAPI HRecordOut(void* c, const void* r, void** out) { return Log(S, c, {P(r)}, out); }
template <unsigned S>
LONG KPEAPI HRecordOutValue(void* c, const void* r, void** out, DWORD v) { return Log(S, c, {P(r), v}, out); }
template <unsigned S>
LONG KPEAPI HRecordValueOut(void* c, const void* r, DWORD a, void** out) { return Log(S, c, {P(r), a}, out); }
template <unsigned S>
LONG KPEAPI HRecordValueOutValue(void* c, const void* r, DWORD a, void** out, DWORD d) {
  return Log(S, c, {P(r), a, d}, out);
}

// The text is copied during the call because the adapter's ANSI copy is gone afterwards.
// textArgument62 must be off when a test passes a plain value such as 0x77, which would otherwise
// be read as an address.
LONG KPEAPI HFieldText(void* c, const void* r1, const void* r2, DWORD a, const void* t, void** out) {
  Host& h = *currentHost;
  h.calls.push_back({62, c, {P(r1), P(r2), a, P(t)}, {}});
  if (h.textArgument62 && t) h.calls.back().text = static_cast<const char*>(t);
  if (h.during) h.during();
  *out = const_cast<void*>(h.record[62]);
  return h.result[62];
}

LONG KPEAPI HNested(void* c, const void* r, void* instance) {
  Host& h = *currentHost;
  h.calls.push_back({94, c, {P(r), P(instance)}, {}});
  if (h.nested) h.nested(instance);
  return h.result[94];
}

// Held at file level because the stub takes a plain function pointer, which cannot carry a
// lambda's captures.
std::function<void(const JobInfo*)> startBody;
bool startBodyRan = false;
void RunStartBody(const JobInfo* job) {
  startBodyRan = true;
  if (startBody) startBody(job);
}

}  // namespace

// size must not exceed sizeof(JobInfo), or the length to clear wraps around. Slots are named after
// their byte offset: a size of 134 keeps slot130 (bytes 130 to 133) and clears slot134.
JobInfo MakeHostJob(WORD size, DWORD jobValue) {
  JobInfo j{};
  j.hostCallbackContext = kHostContext;
  j.jobValue = jobValue;
  j.slot10 = H2<10>;
  j.slot14 = H0<14>;
  j.slot18 = H0<18>;
  j.slot22 = H3<22>;
  j.slot26 = H3<26>;
  j.slot30 = H5<30>;
  j.slot34 = H1<34>;
  j.slot38 = H0<38>;
  j.slot42 = H0<42>;
  j.slot46 = H2<46>;
  j.slot50 = HRecordValue<50>;
  j.slot54 = HRecordOutValue<54>;
  j.slot58 = HRecordValue2<58>;
  j.slot62 = HFieldText;
  j.slot66 = HRecordOut<66>;
  j.slot70 = HRecordValue<70>;
  j.slot74 = HRecordOut<74>;
  j.slot78 = HRecordOut<78>;
  j.slot82 = HRecordValueOut<82>;
  j.slot86 = HRecordOut<86>;
  j.slot90 = HRecordOut<90>;
  j.slot94 = HNested;
  j.slot98 = H1<98>;
  j.slot102 = H2<102>;
  j.slot106 = HRecordOutValue<106>;
  j.slot110 = H3<110>;
  j.slot114 = HRecordValueOutValue<114>;
  j.slot118 = H3<118>;
  j.slot122 = H3<122>;
  j.slot126 = HRecordOut<126>;
  j.slot130 = HRecordOut<130>;
  j.slot134 = HRecordOut<134>;
  // A shorter host record has nothing behind its size.
  std::memset(reinterpret_cast<unsigned char*>(&j) + size, 0, sizeof j - size);
  j.structSize = size;
  return j;
}

// A module stays loaded for the rest of the program, so its stub state carries over from test to
// test until SetUp clears it.
HMODULE StubModule(const char* variant) {
  static std::map<std::string, HMODULE> loaded;
  HMODULE& m = loaded[variant];
  if (!m) m = LoadLibraryA(("ansi_wide_" + std::string(variant) + ".dll").c_str());
  return m;
}

stubtest::StubState* StubOf(HMODULE module) {
  auto control = reinterpret_cast<stubtest::PFN_StubState>(
      reinterpret_cast<void*>(GetProcAddress(module, "StubControl")));
  return control ? control() : nullptr;
}

// Clears all three variants, as each DLL has its own state and a test may pick another one in
// Init.
void AdapterTest::SetUp() {
  currentHost = &host;
  for (const char* variant : {"full", "no_error_text", "required_only"}) {
    stubtest::StubState* s = StubOf(StubModule(variant));
    ASSERT_NE(s, nullptr) << variant;
    std::memset(s, 0, sizeof *s);
    StubOf(StubModule(variant));  // sets mainJob again
  }
  module = StubModule("full");
  stub = StubOf(module);
  options.structSize = 12;
  options.filePath = L"C:\\reports\\report.pdf";
  options.compressFile = 1;
  blocksBefore = records::LiveBlocks();
}

// Ends a job the test left open. A test that ends its job itself must set job to null, or it would
// be ended twice. The block count comes after that, when the adapter has to have released
// everything.
void AdapterTest::TearDown() {
  if (job) EXPECT_EQ(KPETermExportFormat(job, 0), KPE_OK);
  job = nullptr;
  startBody = nullptr;
  EXPECT_EQ(records::LiveBlocks(), blocksBefore) << "blocks left behind";
  currentHost = nullptr;
}

// Points module and stub at the chosen variant, so values set in stub beforehand count only when
// the variant stays the same. 0x1234 and 77 are marks that the tests look for in the stub.
LONG AdapterTest::Init(const void* initRecord, const char* variant) {
  module = StubModule(variant);
  stub = StubOf(module);
  return ansi::InitExportFormat(module, &ansiList, 0x1234, initRecord, 77, &options, &job, &list);
}

// onStart stays installed afterwards, but with startBody empty a later start runs nothing.
LONG AdapterTest::RunJob(const std::function<void(const JobInfo*)>& body, const JobInfo* host) {
  startBody = body;
  startBodyRan = false;
  stub->onStart = RunStartBody;
  LONG r = KPEStartJob(job, host ? host : &hostJob);
  EXPECT_TRUE(startBodyRan) << "KPEStartJobW did not run";
  startBody = nullptr;
  return r;
}

}  // namespace adaptertest
