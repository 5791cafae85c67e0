// The wide JobInfo the adapter hands the wide job in place of the host's ANSI one. Its context is
// the adapter; each slot either answers 0 at once or calls the host's callback in the same slot
// of CurrentHostJob with the host's own records (the backReferences of the wide records the wide
// job passes) and converts what the host returns.
//
// A host callback the host's JobInfo does not hold (null, or beyond its structSize) is not
// called: the slot answers 5 and returns no record.
#include <windows.h>

#include <type_traits>

#include "ansi/ansi_adapter.h"
#include "ansi/record_conversion.h"
#include "ansi/record_walk.h"
#include "ansi/text_conversion.h"
#include "boundary/record_allocator.h"
#include "kpe.h"

namespace ansi {

namespace {

using K = RecordKind;

constexpr LONG kNoHostCallback = KPE_INVALID_ARGUMENT;

CAnsiAdapter& Adapter(void* context) { return *static_cast<CAnsiAdapter*>(context); }

// R↑: the host record behind a wide record of the kind, read where the catalogue puts the kind's
// backReference.
const void* Back(const void* wide, RecordKind kind) {
  std::uint16_t at = Kind(kind).backReference;
  return wide && at ? ReadPointer(wide, at) : nullptr;
}

// The host's callback at offset slot of job, with the context it is called with.
template <typename Callback>
struct HostCall {
  Callback call = nullptr;
  void* context = nullptr;
  explicit operator bool() const { return call != nullptr; }
};

template <typename Callback>
HostCall<Callback> HostSlot(const JobInfo* job, unsigned slot) {
  HostCall<Callback> h;
  if (!job || job->structSize < slot + 4) return h;
  h.call = reinterpret_cast<Callback>(ReadPointer(job, slot));
  h.context = job->hostCallbackContext;
  return h;
}

template <typename Callback>
HostCall<Callback> Current(CAnsiAdapter& a, unsigned slot) {
  return HostSlot<Callback>(a.CurrentHostJob(), slot);
}

// A callback whose result stays in the adapter: the cache empties whatever the host answers,
// and a record the host returns with 0 is kept there (converted) and shown in out.
LONG KeepResult(CAnsiAdapter& a, void*& cache, RecordKind kind, void** out, LONG r,
                const void* result, const void* gridObject = nullptr) {
  ReleaseRecord(kind, cache);
  cache = nullptr;
  if (out) *out = nullptr;
  if (r == 0 && result) {
    cache = ConvertRecord(kind, result, a.interfaceLevel, gridObject);
    if (out) *out = cache;
  }
  return r;
}

// ---- the arguments of a slot, as its template names them -------------------------------------
//
// A slot's arguments after the context are listed in order: Rec<kind> for a wide record (the
// host gets its own record back), Out for the address the result goes to (the host gets the
// address of a local), DWORD for a value passed unchanged.

template <RecordKind Kind>
struct Rec {};
struct Out {};

template <typename T>
struct Arg {
  using Type = T;
  static T Pass(T value, void**) { return value; }
};
template <RecordKind Kind>
struct Arg<Rec<Kind>> {
  using Type = const void*;
  static const void* Pass(const void* wide, void**) { return Back(wide, Kind); }
};
template <>
struct Arg<Out> {
  using Type = void**;
  static void** Pass(void**, void** local) { return local; }
};

template <typename T>
void TakeOut(void**&, T) {}
inline void TakeOut(void**& out, void** address) { out = address; }

// Where a result slot's record goes: a cache of the adapter (a pointer to the member), or to the
// wide job, which owns it from then on.
enum class HandOver {
  ToWideJob,
  // The host allocated its record on the process heap for the adapter to release.
  ToWideJobReleasingHostRecord,
};

// ---- the two kinds of slot -----------------------------------------------------------------

// Forwards to the host's callback in the same slot and returns its answer unchanged.
template <unsigned Slot, typename... A>
LONG KPEAPI Forward(void* ctx, typename Arg<A>::Type... args) {
  auto host = Current<LONG(KPEAPI*)(void*, typename Arg<A>::Type...)>(Adapter(ctx), Slot);
  return host ? host.call(host.context, Arg<A>::Pass(args, nullptr)...) : kNoHostCallback;
}

// Asks the host for a record of kind Result about the wide record of kind Of (the first
// argument) and delivers its wide copy to Destination. A GridRecord is converted in the context of
// the host's GridObjectData it was asked about.
template <unsigned Slot, RecordKind Of, RecordKind Result, auto Destination, typename... A>
LONG KPEAPI Fetch(void* ctx, const void* record, typename Arg<A>::Type... args) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<LONG(KPEAPI*)(void*, const void*, typename Arg<A>::Type...)>(a, Slot);
  const void* hostRecord = Back(record, Of);
  void** out = nullptr;
  (TakeOut(out, args), ...);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, hostRecord, Arg<A>::Pass(args, &tmp)...) : kNoHostCallback;
  if constexpr (std::is_same_v<decltype(Destination), HandOver>) {
    if (tmp && out) *out = ConvertRecord(Result, tmp, a.interfaceLevel);
    if (Destination == HandOver::ToWideJobReleasingHostRecord) records::Release(tmp);
    return r;
  } else {
    const void* gridObject = Result == K::GridRecord ? hostRecord : nullptr;
    return KeepResult(a, a.*Destination, Result, out, r, tmp, gridObject);
  }
}

// ---- the slots that never reach the host ---------------------------------------------------

LONG KPEAPI Silent0(void*) { return 0; }
LONG KPEAPI Silent1(void*, DWORD) { return 0; }
LONG KPEAPI Silent2(void*, DWORD, DWORD) { return 0; }
LONG KPEAPI Silent3(void*, DWORD, DWORD, DWORD) { return 0; }
LONG KPEAPI Silent5(void*, DWORD, DWORD, DWORD, DWORD, DWORD) { return 0; }

// ---- the slots with rules of their own -------------------------------------------------------

LONG KPEAPI Slot62(void* ctx, const void* fieldObject, const void* valueFormat, DWORD a,
                   const void* text, void** out) {
  CAnsiAdapter& adapter = Adapter(ctx);
  // For a text field the value is a UTF-16 text; the host gets it in ANSI, for this call only.
  bool isText = HoldsTexts(fieldObject ? ReadPointer(fieldObject, kFieldObjectFieldAt) : nullptr);
  char* ansiText = nullptr;
  if (isText && !WideToAnsiText(static_cast<const wchar_t*>(text), &ansiText)) return KPE_NO_MEMORY;
  auto host = Current<KPECallbackFieldText>(adapter, 62);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(fieldObject, K::FieldObjectData),
                            Back(valueFormat, K::ValueFormatRecord), a, isText ? ansiText : text, &tmp)
                : kNoHostCallback;
  records::Release(ansiText);
  return KeepResult(adapter, adapter.cachedStringSet, K::StringSetRecord, out, r, tmp);
}

// The element list is converted whenever the host returns one, whatever it answers.
LONG KPEAPI Slot126(void* ctx, const void* elementList, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, 126);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(elementList, K::ElementListData), &tmp) : kNoHostCallback;
  ReleaseRecord(K::ElementListData, a.cachedElementList);
  a.cachedElementList = tmp ? ConvertRecord(K::ElementListData, tmp, a.interfaceLevel) : nullptr;
  if (out) *out = a.cachedElementList;
  return r;
}

// The wide job asks the host to run a nested job; while the host's callback runs, the host's
// calls on this adapter reach the wide job named by instance.
LONG KPEAPI Slot94(void* ctx, const void* nestedInit, void* instance) {
  CAnsiAdapter& a = Adapter(ctx);
  a.nestedActive = 1;
  a.nestedInstance = instance;
  auto host = HostSlot<KPECallbackNestedJob>(a.hostJob, 94);
  LONG r = host ? host.call(host.context, Back(nestedInit, K::NestedInitData), &a) : kNoHostCallback;
  if (r != 0) a.nestedActive = 0;
  return r;
}

// The routing of a nested job stays as it was once the host has answered.
LONG KPEAPI Slot130(void* ctx, const void* nestedInit, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = HostSlot<KPECallbackRecordOut>(a.hostJob, 130);
  LONG routing = a.nestedActive;
  a.nestedActive = 1;
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(nestedInit, K::NestedInitData), &tmp) : kNoHostCallback;
  a.nestedActive = routing;
  if (r != 0) return r;
  if (!tmp) {
    if (out) *out = nullptr;
    return r;
  }
  records::Release(a.cachedText);
  a.cachedText = nullptr;
  AnsiToWideText(static_cast<const char*>(tmp), &a.cachedText);
  if (out) *out = a.cachedText;
  return r;
}

constexpr auto kToWideJob = HandOver::ToWideJob;
constexpr auto kReleasingHostRecord = HandOver::ToWideJobReleasingHostRecord;

}  // namespace

JobInfo* BuildWideJobInfo(CAnsiAdapter& adapter, const JobInfo& host) {
  alignas(4) unsigned char scratch[sizeof(JobInfo)];
  const auto* h = static_cast<const JobInfo*>(NormaliseRecord(sizeof(JobInfo), &host, scratch));
  auto* w = static_cast<JobInfo*>(records::Allocate(sizeof(JobInfo)));
  if (!w) return nullptr;
  w->structSize = sizeof(JobInfo);
  w->hostCallbackContext = &adapter;
  w->jobValue = h->jobValue;
  w->slot10 = Silent2;
  w->slot14 = Forward<14>;
  w->slot18 = Silent0;
  w->slot22 = Silent3;
  w->slot26 = Silent3;
  w->slot30 = Silent5;
  w->slot34 = Silent1;
  w->slot38 = Forward<38>;
  w->slot42 = Forward<42>;
  w->slot46 = Silent2;
  w->slot50 = Forward<50, Rec<K::SectionRecord>, DWORD>;
  w->slot54 = Fetch<54, K::FieldObjectData, K::StringSetRecord, &CAnsiAdapter::cachedStringSet, Out, DWORD>;
  w->slot58 = Forward<58, Rec<K::FieldObjectData>, DWORD, DWORD>;
  w->slot62 = Slot62;
  w->slot66 = Fetch<66, K::GridObjectData, K::GridRecord, &CAnsiAdapter::cachedGrid, Out>;
  w->slot70 = Forward<70, Rec<K::ObjectRecord>, DWORD>;
  w->slot74 = Fetch<74, K::FontRecord, K::FontRecord, kToWideJob, Out>;
  w->slot78 = Fetch<78, K::GridObjectData, K::ObjectFormatRecord, kToWideJob, Out>;
  w->slot82 = Fetch<82, K::ValueFormatRecord, K::ValueFormatRecord, &CAnsiAdapter::cachedValueFormat, DWORD, Out>;
  w->slot86 = Fetch<86, K::ObjectLayoutRecord, K::ObjectLayoutRecord, &CAnsiAdapter::cachedObjectLayout, Out>;
  w->slot90 = Fetch<90, K::LayoutRecord, K::LayoutRecord, &CAnsiAdapter::cachedLayout, Out>;
  w->slot94 = Slot94;
  w->slot98 = Forward<98, DWORD>;
  w->slot102 = Silent2;
  w->slot106 = Fetch<106, K::FontRecord, K::FontRecord, kReleasingHostRecord, Out, DWORD>;
  w->slot110 = Silent3;
  w->slot114 = Fetch<114, K::ValueFormatRecord, K::ValueFormatRecord, &CAnsiAdapter::cachedValueFormat, DWORD, Out, DWORD>;
  w->slot118 = Silent3;
  w->slot122 = Silent3;
  w->slot126 = Slot126;
  // A host whose JobInfo ends before a slot does not get that slot's requests.
  w->slot130 = host.structSize >= 134 ? Slot130 : nullptr;
  w->slot134 = host.structSize >= 138
                    ? Fetch<134, K::GridObjectData, K::GridRecord, &CAnsiAdapter::cachedGrid, Out>
                    : nullptr;
  return w;
}

}  // namespace ansi
