// The one converter and the one releaser of wide record copies, walking the catalogue.
#include "ansi/record_conversion.h"

#include <cstdint>
#include <cstring>

#include "ansi/record_walk.h"
#include "ansi/text_conversion.h"
#include "boundary/record_allocator.h"

namespace ansi {

namespace {

// Turns host records into wide copies and frees them, both driven by the field rules of a record's
// kind. ConvertRecord starts a walk; ConvertNested checks it and calls Convert, which normalises
// the host record, allocates the copy and runs two passes over the rules: values first, then owned
// fields. Owned fields may lead back into ConvertNested, so nesting is plain recursion with the
// Walk chain on the stack. Release reads counts and selectors out of the wide copy itself, so
// those values must stay as conversion left them until the copy is freed.
std::uint32_t Extend16(std::uint32_t v, bool signExtend) {
  return signExtend ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)))
                    : (v & 0xFFFF);
}

// Tells whether a conditional rule applies to this record. The size test uses the structSize the
// host passed, because the normalised record reports the full size instead. A field whose rule
// does not hold keeps the zero it was allocated with.
bool Holds(const FieldCall& call) {
  const FieldRule& r = call.rule;
  switch (r.only) {
    case Only::Always: return true;
    case Only::HostSizeAtLeast: return call.hostSize >= r.onlyArg;
    case Only::LevelAbove80000: return call.walk.interfaceLevel > 0x80000;
    case Only::HostFieldNonzero: return ReadField(call.host, r.onlyArg, r.onlyBits) != 0;
  }
  return false;
}

// The wide count an array field uses: its count field has been copied (or derived) already.
std::uint32_t WideCount(const unsigned char* wide, const FieldRule& rule) {
  return ReadField(wide, rule.countOffset, rule.countBits);
}

const ChoiceCase* Chosen(const Choice& choice, std::uint32_t selector) {
  // Shifting a 32-bit one by 32 or more is undefined, so such selectors match no case. Below that,
  // selector 3 picks the first case whose codes contain bit 0x8.
  if (selector >= 32) return nullptr;
  for (unsigned i = 0; i < choice.caseCount; ++i)
    if (choice.cases[i].codes & (1u << selector)) return &choice.cases[i];
  return nullptr;
}

void* AllocateArray(std::uint32_t count, unsigned elementBytes) {
  // Dividing avoids a wrapped product: with a 32-bit size_t, 0x40000000 elements of 4 bytes would
  // multiply to 0 and yield a block far too small.
  if (count > SIZE_MAX / elementBytes) return nullptr;
  return records::Allocate(static_cast<std::size_t>(count) * elementBytes);
}

bool ConvertText(const FieldCall& call, bool emptyIsNull) {
  const auto* text = static_cast<const char*>(HostPointer(call, call.rule.offset));
  if (!text || (emptyIsNull && *text == '\0')) return true;
  wchar_t* wide = nullptr;
  if (!AnsiToWideText(text, &wide)) return false;
  WritePointer(call.wide, call.rule.wideOffset, wide);
  return true;
}

// A missing host record fails the conversion only when the rule requires it; otherwise the wide
// field stays null.
bool ConvertRecordField(const FieldCall& call, RecordKind kind, bool required) {
  const void* host = HostPointer(call, call.rule.offset);
  if (!host) return !required;
  bool failed = false;
  void* wide = ConvertNested(kind, host, call.walk, &failed);
  if (failed) return false;
  WritePointer(call.wide, call.rule.wideOffset, wide);
  return true;
}

// The count comes from the wide copy, so this has to run after the value pass. With elementBits 16
// and a count of 3, 6 bytes are copied. A null host array succeeds and leaves the pointer null
// even if the count is not zero.
bool ConvertValueArray(const FieldCall& call) {
  std::uint32_t count = WideCount(call.wide, call.rule);
  const void* host = HostPointer(call, call.rule.offset);
  if (count == 0 || !host) return true;
  unsigned bytes = call.rule.elementBits / 8;
  void* copy = AllocateArray(count, bytes);
  if (!copy) return false;
  std::memcpy(copy, host, static_cast<std::size_t>(count) * bytes);
  WritePointer(call.wide, call.rule.wideOffset, copy);
  return true;
}

bool ConvertPair(const FieldCall& call) {
  const void* host = HostPointer(call, call.rule.offset);
  if (!host) return true;
  void* copy = records::Allocate(8);
  if (!copy) return false;
  std::memcpy(copy, host, 8);
  WritePointer(call.wide, call.rule.wideOffset, copy);
  return true;
}

// The selector is read from the host record here but from the wide copy in ReleaseField, at the
// same offset. Both must give the same value, or the release would pick another case than the one
// that allocated.
bool ConvertChoice(const FieldCall& call) {
  const Choice& choice = *call.rule.choice;
  const ChoiceCase* c = Chosen(choice, ReadField(call.host, choice.selectorOffset, choice.selectorBits));
  if (!c) return true;
  switch (c->treat) {
    case Treat::Record: return ConvertRecordField(call, c->kind, c->required);
    case Treat::Shared:
      WritePointer(call.wide, call.rule.wideOffset, HostPointer(call, call.rule.offset));
      return true;
    case Treat::Pair: return ConvertPair(call);
    default: return true;
  }
}

// Values, counts and shared addresses: nothing here allocates or fails.
void CopyValue(const FieldCall& call) {
  const FieldRule& r = call.rule;
  if (!Holds(call)) return;
  std::uint32_t v;
  // Records shorter than legacyBelow hold the value as 16 bits at another offset. There 0xFFFE
  // widens to 0xFFFFFFFE when signed and stays 0x0000FFFE when not.
  if (call.hostSize < r.legacyBelow)
    v = Extend16(ReadField(call.host, r.legacyFrom, 16), r.legacySigned);
  else
    v = ReadField(call.host, r.offset, r.bits);
  WriteField(call.wide, r.wideOffset, r.bits, v);
}

bool ConvertOwned(const FieldCall& call) {
  const FieldRule& r = call.rule;
  if (!Holds(call)) return true;
  switch (r.treat) {
    case Treat::Text: return ConvertText(call, false);
    case Treat::TextOrNull: return ConvertText(call, true);
    case Treat::Record: return ConvertRecordField(call, r.kind, r.required);
    case Treat::Array:
      return ConvertArray(call, r.kind, HostPointer(call, r.offset), WideCount(call.wide, r), false);
    case Treat::ValueArray: return ConvertValueArray(call);
    case Treat::Pair: return ConvertPair(call);
    case Treat::Choice: return ConvertChoice(call);
    case Treat::Hook: return r.hook->convert(call);
    default: return true;
  }
}

// Convert ignores the result of a hook run in the value pass, so a hook that can fail or that
// needs a count belongs in the second pass. GridCountA is a value hook for this reason: GridRows
// reads the count it writes.
bool IsValuePass(const FieldRule& r) {
  return r.treat == Treat::Value || r.treat == Treat::Shared ||
         (r.treat == Treat::Hook && r.hook->valuePass);
}

// Also runs on half-filled copies after a failure, where fields not reached yet still read as
// zero. Shared fields fall to the default case because the host owns what they point to.
void ReleaseField(unsigned char* wide, const FieldRule& r) {
  void* p = ReadPointer(wide, r.wideOffset);
  switch (r.treat) {
    case Treat::Text:
    case Treat::TextOrNull:
    case Treat::ValueArray:
    case Treat::Pair: records::Release(p); break;
    case Treat::Record: ReleaseRecord(r.kind, p); break;
    case Treat::Array: ReleaseArray(r.kind, p, WideCount(wide, r)); break;
    case Treat::Choice: {
      const Choice& choice = *r.choice;
      const ChoiceCase* c = Chosen(choice, ReadField(wide, choice.selectorOffset, choice.selectorBits));
      if (!c) break;
      if (c->treat == Treat::Record) ReleaseRecord(c->kind, p);
      if (c->treat == Treat::Pair) records::Release(p);
      break;
    }
    case Treat::Hook:
      if (r.hook->release) r.hook->release(wide, r);
      break;
    default: break;
  }
}

// Compares only with the records enclosing this one, so two sibling fields may point to the same
// host record and each gets its own copy. The kind must match too, since one address can be read
// as different kinds.
bool OnPath(const Walk& walk, RecordKind kind, const void* host) {
  for (const Walk* w = &walk; w; w = w->parent)
    if (w->host == host && w->kind == kind) return true;
  return false;
}

void* Convert(RecordKind kindId, const void* host, const Walk& walk) {
  const KindRule& kind = Kind(kindId);
  // The normalised record may live in this buffer, which ends with the call, so no address into it
  // may be stored in the wide copy.
  alignas(4) unsigned char scratch[kLargestFullSize];
  const auto* record = static_cast<const unsigned char*>(NormaliseRecord(kind.fullSize, host, scratch));
  unsigned hostSize = ReadField(host, 0, 16);

  auto* wide = static_cast<unsigned char*>(records::Allocate(WideAllocation(kind)));
  if (!wide) return nullptr;
  unsigned wideSize = kind.wideSize;
  // A host size of 40 against a wideSize of 72 gives 40; a host size of 100 gives 72.
  if (kind.wideSizeFromHost) wideSize = hostSize < kind.wideSize ? hostSize : kind.wideSize;
  WriteField(wide, 0, 16, wideSize);
  // Stores the host's own address, not the normalised record's, which may be the scratch buffer.
  // An offset of 0 means the kind has no back reference.
  if (kind.backReference) WritePointer(wide, kind.backReference, host);

  // Values first, so that every count an array or a derived rule reads is in place.
  for (std::size_t i = 0; i < kind.fieldCount; ++i) {
    const FieldRule& rule = kind.fields[i];
    if (!IsValuePass(rule)) continue;
    FieldCall call{record, hostSize, wide, rule, walk};
    if (rule.treat == Treat::Hook)
      rule.hook->convert(call);
    else if (rule.treat == Treat::Shared)
      WritePointer(wide, rule.wideOffset, Holds(call) ? HostPointer(call, rule.offset) : nullptr);
    else
      CopyValue(call);
  }
  for (std::size_t i = 0; i < kind.fieldCount; ++i) {
    const FieldRule& rule = kind.fields[i];
    if (IsValuePass(rule)) continue;
    FieldCall call{record, hostSize, wide, rule, walk};
    if (!ConvertOwned(call)) {
      // Frees the fields built so far along with the copy.
      ReleaseRecord(kindId, wide);
      return nullptr;
    }
  }
  return wide;
}

}  // namespace

const void* NormaliseRecord(std::size_t fullSize, const void* host, void* scratch) {
  if (!host) return nullptr;
  std::size_t size = ReadField(host, 0, 16);
  // With a fullSize of 72, a 40-byte record is copied to scratch and followed by 32 zero bytes,
  // while one of 72 or more is used in place.
  if (size >= fullSize) return host;
  std::memcpy(scratch, host, size);
  std::memset(static_cast<unsigned char*>(scratch) + size, 0, fullSize - size);
  WriteField(scratch, 0, 16, static_cast<std::uint32_t>(fullSize));
  return scratch;
}

const void* HostPointer(const FieldCall& call, unsigned offset) {
  // A pointer at offset 34 needs 38 bytes. A 36-byte record would supply two real bytes and two
  // zeros, so it counts as absent.
  if (call.hostSize < offset + 4 && call.hostSize < Kind(call.walk.kind).fullSize) return nullptr;
  return ReadPointer(call.host, offset);
}

void* ConvertNested(RecordKind kind, const void* host, const Walk& parent, bool* failed) {
  *failed = false;
  if (!host) return nullptr;
  // The outermost record has depth 1, so 200 nested levels convert and the 201st fails.
  if (parent.depth >= kMaxRecordDepth || OnPath(parent, kind, host)) {
    *failed = true;
    return nullptr;
  }
  // Copying the parent's walk hands down the interface level and the grid context.
  Walk walk = parent;
  walk.host = host;
  walk.kind = kind;
  walk.parent = &parent;
  walk.depth = parent.depth + 1;
  void* wide = Convert(kind, host, walk);
  *failed = wide == nullptr;
  return wide;
}

bool ConvertArray(const FieldCall& call, RecordKind kind, const void* hostArray,
                  std::uint32_t count, bool gridRows) {
  if (count == 0 || !hostArray) return true;
  auto* array = static_cast<void**>(AllocateArray(count, 4));
  if (!array) return false;
  // Stored before it is filled, so that when an element fails, releasing the owning record also
  // frees the array and the elements already made.
  WritePointer(call.wide, call.rule.wideOffset, array);
  Walk rowWalk = call.walk;
  // B must already be in the wide copy, which the value pass sees to.
  if (gridRows) rowWalk.gridB = static_cast<std::uint16_t>(ReadField(call.wide, 8, 16));
  for (std::uint32_t i = 0; i < count; ++i) {
    const void* element = ReadPointer(hostArray, i * 4);
    if (!element) {
      if (call.rule.nullElementsStay) continue;
      return false;
    }
    rowWalk.rowIndex = i;
    bool failed = false;
    array[i] = ConvertNested(kind, element, gridRows ? rowWalk : call.walk, &failed);
    if (failed) return false;
  }
  return true;
}

void ReleaseArray(RecordKind kind, void* array, std::uint32_t count) {
  if (!array) return;
  auto** elements = static_cast<void**>(array);
  // Goes over the full count even after a failed conversion, so slots that were never filled must
  // read as null, which ReleaseRecord skips.
  for (std::uint32_t i = 0; i < count; ++i) ReleaseRecord(kind, elements[i]);
  records::Release(array);
}

void* ConvertRecord(RecordKind kind, const void* host, DWORD interfaceLevel,
                    const void* gridObject) {
  // This starting walk has no host and depth 0, so it only ends the parent chain and matches no
  // real record.
  Walk top;
  top.interfaceLevel = interfaceLevel;
  top.gridObject = gridObject;
  bool failed = false;
  return ConvertNested(kind, host, top, &failed);
}

void ReleaseRecord(RecordKind kindId, void* wide) {
  if (!wide) return;
  const KindRule& kind = Kind(kindId);
  auto* record = static_cast<unsigned char*>(wide);
  // Fields go before the block, because their pointers, counts and selectors are read from it.
  for (std::size_t i = 0; i < kind.fieldCount; ++i) ReleaseField(record, kind.fields[i]);
  records::Release(wide);
}

}  // namespace ansi
