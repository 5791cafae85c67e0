// The wide JobInfo the adapter hands the wide job in place of the host's ANSI one. Its context is
// the adapter; each slot either answers 0 at once or calls the host's callback in the same slot
// of CurrentHostJob with the host's own records (the backReferences of the wide records the wide
// job passes) and converts what the host returns.
//
// A host callback the host's JobInfo does not hold (null, or beyond its structSize) is not
// called: the slot answers 5 and returns no record.
#include <windows.h>

#include "ansi/ansi_adapter.h"
#include "ansi/record_conversion.h"
#include "ansi/record_walk.h"
#include "ansi/text_conversion.h"
#include "kpe.h"
#include "platform/win32/record_allocator.h"

namespace ansi {

namespace {

constexpr LONG kNoHostCallback = KPE_INVALID_ARGUMENT;

// Where each kind keeps the address of the host record it was made from.
constexpr unsigned kBackFieldObject = 20;  // FieldObjectData, ElementListData, NestedInitData
constexpr unsigned kBackSection = 24;
constexpr unsigned kBackValueFormat = 36;
constexpr unsigned kBackObject = 52;
constexpr unsigned kBackGridObject = 72;   // also ObjectFormatRecord
constexpr unsigned kBackLayout = 88;
constexpr unsigned kBackObjectLayout = 100;
constexpr unsigned kBackFont = 116;

CAnsiAdapter& Adapter(void* context) { return *static_cast<CAnsiAdapter*>(context); }

// R↑n: the host record behind a wide record the adapter made.
const void* Back(const void* wide, unsigned offset) { return wide ? ReadPointer(wide, offset) : nullptr; }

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

// A callback whose result belongs to the wide job from now on.
void HandOver(CAnsiAdapter& a, RecordKind kind, void** out, const void* result) {
  if (result && out) *out = ConvertRecord(kind, result, a.interfaceLevel);
}

// ---- the slots that never reach the host ---------------------------------------------------

LONG KPEAPI Silent0(void*) { return 0; }
LONG KPEAPI Silent1(void*, DWORD) { return 0; }
LONG KPEAPI Silent2(void*, DWORD, DWORD) { return 0; }
LONG KPEAPI Silent3(void*, DWORD, DWORD, DWORD) { return 0; }
LONG KPEAPI Silent5(void*, DWORD, DWORD, DWORD, DWORD, DWORD) { return 0; }

// ---- forwarding slots --------------------------------------------------------------------

template <unsigned Slot>
LONG KPEAPI ForwardNone(void* ctx) {
  auto host = Current<KPECallbackNone>(Adapter(ctx), Slot);
  return host ? host.call(host.context) : kNoHostCallback;
}

LONG KPEAPI Slot50(void* ctx, const void* section, DWORD a) {
  auto host = Current<KPECallbackRecordValue>(Adapter(ctx), 50);
  return host ? host.call(host.context, Back(section, kBackSection), a) : kNoHostCallback;
}

LONG KPEAPI Slot58(void* ctx, const void* fieldObject, DWORD a, DWORD b) {
  auto host = Current<KPECallbackRecordValue2>(Adapter(ctx), 58);
  return host ? host.call(host.context, Back(fieldObject, kBackFieldObject), a, b) : kNoHostCallback;
}

LONG KPEAPI Slot70(void* ctx, const void* object, DWORD a) {
  auto host = Current<KPECallbackRecordValue>(Adapter(ctx), 70);
  return host ? host.call(host.context, Back(object, kBackObject), a) : kNoHostCallback;
}

LONG KPEAPI Slot98(void* ctx, DWORD a) {
  auto host = Current<KPECallbackValue>(Adapter(ctx), 98);
  return host ? host.call(host.context, a) : kNoHostCallback;
}

// ---- slots that keep their result ------------------------------------------------------------

LONG KPEAPI Slot54(void* ctx, const void* fieldObject, void** out, DWORD c) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOutValue>(a, 54);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(fieldObject, kBackFieldObject), &tmp, c) : kNoHostCallback;
  return KeepResult(a, a.cachedStringSet, RecordKind::StringSetRecord, out, r, tmp);
}

// Whether the FieldObjectData's field holds texts (value types 10 and 11).
bool HoldsTexts(const void* wideFieldObject) {
  constexpr unsigned kFieldAt = 14, kValueTypeAt = 16;
  const void* field = wideFieldObject ? ReadPointer(wideFieldObject, kFieldAt) : nullptr;
  if (!field) return false;
  std::uint32_t type = ReadField(field, kValueTypeAt, 16);
  return type == 10 || type == 11;
}

LONG KPEAPI Slot62(void* ctx, const void* fieldObject, const void* valueFormat, DWORD a,
                   const void* text, void** out) {
  CAnsiAdapter& adapter = Adapter(ctx);
  // For a text field the value is a UTF-16 text; the host gets it in ANSI, for this call only.
  bool isText = HoldsTexts(fieldObject);
  char* ansiText = nullptr;
  if (isText && !WideToAnsiText(static_cast<const wchar_t*>(text), &ansiText)) return KPE_NO_MEMORY;
  auto host = Current<KPECallbackFieldText>(adapter, 62);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(fieldObject, kBackFieldObject),
                            Back(valueFormat, kBackValueFormat), a, isText ? ansiText : text, &tmp)
                : kNoHostCallback;
  records::Release(ansiText);
  return KeepResult(adapter, adapter.cachedStringSet, RecordKind::StringSetRecord, out, r, tmp);
}

// Slots 66 and 134: a GridRecord, converted in the context of the host's GridObjectData.
template <unsigned Slot>
LONG KPEAPI GridSlot(void* ctx, const void* gridObject, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, Slot);
  const void* hostGrid = Back(gridObject, kBackGridObject);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, hostGrid, &tmp) : kNoHostCallback;
  return KeepResult(a, a.cachedGrid, RecordKind::GridRecord, out, r, tmp, hostGrid);
}

LONG KPEAPI Slot82(void* ctx, const void* valueFormat, DWORD value, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordValueOut>(a, 82);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(valueFormat, kBackValueFormat), value, &tmp) : kNoHostCallback;
  return KeepResult(a, a.cachedValueFormat, RecordKind::ValueFormatRecord, out, r, tmp);
}

LONG KPEAPI Slot86(void* ctx, const void* objectLayout, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, 86);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(objectLayout, kBackObjectLayout), &tmp) : kNoHostCallback;
  return KeepResult(a, a.cachedObjectLayout, RecordKind::ObjectLayoutRecord, out, r, tmp);
}

LONG KPEAPI Slot90(void* ctx, const void* layout, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, 90);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(layout, kBackLayout), &tmp) : kNoHostCallback;
  return KeepResult(a, a.cachedLayout, RecordKind::LayoutRecord, out, r, tmp);
}

LONG KPEAPI Slot114(void* ctx, const void* valueFormat, DWORD value, void** out, DWORD d) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordValueOutValue>(a, 114);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(valueFormat, kBackValueFormat), value, &tmp, d) : kNoHostCallback;
  return KeepResult(a, a.cachedValueFormat, RecordKind::ValueFormatRecord, out, r, tmp);
}

// The element list is converted whenever the host returns one, whatever it answers.
LONG KPEAPI Slot126(void* ctx, const void* elementList, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, 126);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(elementList, kBackFieldObject), &tmp) : kNoHostCallback;
  ReleaseRecord(RecordKind::ElementListData, a.cachedElementList);
  a.cachedElementList = tmp ? ConvertRecord(RecordKind::ElementListData, tmp, a.interfaceLevel) : nullptr;
  if (out) *out = a.cachedElementList;
  return r;
}

// ---- slots that hand their result over -------------------------------------------------------

LONG KPEAPI Slot74(void* ctx, const void* font, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, 74);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(font, kBackFont), &tmp) : kNoHostCallback;
  HandOver(a, RecordKind::FontRecord, out, tmp);
  return r;
}

LONG KPEAPI Slot78(void* ctx, const void* gridObject, void** out) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOut>(a, 78);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(gridObject, kBackGridObject), &tmp) : kNoHostCallback;
  HandOver(a, RecordKind::ObjectFormatRecord, out, tmp);
  return r;
}

// The host allocates this result on the process heap and the adapter releases it.
LONG KPEAPI Slot106(void* ctx, const void* font, void** out, DWORD c) {
  CAnsiAdapter& a = Adapter(ctx);
  auto host = Current<KPECallbackRecordOutValue>(a, 106);
  void* tmp = nullptr;
  LONG r = host ? host.call(host.context, Back(font, kBackFont), &tmp, c) : kNoHostCallback;
  HandOver(a, RecordKind::FontRecord, out, tmp);
  records::Release(tmp);
  return r;
}

// ---- the nested job and the text request --------------------------------------------------

// The wide job asks the host to run a nested job; while the host's callback runs, the host's
// calls on this adapter reach the wide job named by instance.
LONG KPEAPI Slot94(void* ctx, const void* nestedInit, void* instance) {
  CAnsiAdapter& a = Adapter(ctx);
  a.nestedActive = 1;
  a.nestedInstance = instance;
  auto host = HostSlot<KPECallbackNestedJob>(a.hostJob, 94);
  LONG r = host ? host.call(host.context, Back(nestedInit, kBackFieldObject), &a) : kNoHostCallback;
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
  LONG r = host ? host.call(host.context, Back(nestedInit, kBackFieldObject), &tmp) : kNoHostCallback;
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
  w->slot14 = ForwardNone<14>;
  w->slot18 = Silent0;
  w->slot22 = Silent3;
  w->slot26 = Silent3;
  w->slot30 = Silent5;
  w->slot34 = Silent1;
  w->slot38 = ForwardNone<38>;
  w->slot42 = ForwardNone<42>;
  w->slot46 = Silent2;
  w->slot50 = Slot50;
  w->slot54 = Slot54;
  w->slot58 = Slot58;
  w->slot62 = Slot62;
  w->slot66 = GridSlot<66>;
  w->slot70 = Slot70;
  w->slot74 = Slot74;
  w->slot78 = Slot78;
  w->slot82 = Slot82;
  w->slot86 = Slot86;
  w->slot90 = Slot90;
  w->slot94 = Slot94;
  w->slot98 = Slot98;
  w->slot102 = Silent2;
  w->slot106 = Slot106;
  w->slot110 = Silent3;
  w->slot114 = Slot114;
  w->slot118 = Silent3;
  w->slot122 = Silent3;
  w->slot126 = Slot126;
  // A host whose JobInfo ends before a slot does not get that slot's requests.
  w->slot130 = host.structSize >= 134 ? Slot130 : nullptr;
  w->slot134 = host.structSize >= 138 ? GridSlot<134> : nullptr;
  return w;
}

}  // namespace ansi
