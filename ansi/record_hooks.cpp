// The grid rules and the level-dependent GridObjectData of the catalogue.
#include "ansi/record_hooks.h"

#include <cstdint>

#include "ansi/record_conversion.h"
#include "ansi/record_walk.h"
#include "ansi/text_conversion.h"
#include "boundary/record_allocator.h"

namespace ansi {

namespace {

void ReleaseText(unsigned char* wide, const FieldRule& rule) {
  records::Release(ReadPointer(wide, rule.wideOffset));
}

// ---- AreaGridData 34 ---------------------------------------------------------------------------

bool ConvertProbedGridObject(const FieldCall& call) {
  const void* host = HostPointer(call, call.rule.offset);
  if (!host) return true;
  // Hosts of the older levels left stale addresses here; only a readable record of the right
  // size is taken, anything else is skipped without failing.
  if (call.walk.interfaceLevel <= 0x80000 &&
      (IsBadReadPtr(host, 72) || ReadField(host, 0, 16) != 72))
    return true;
  bool failed = false;
  void* wide = ConvertNested(RecordKind::GridObjectData, host, call.walk, &failed);
  if (failed) return false;
  WritePointer(call.wide, call.rule.wideOffset, wide);
  return true;
}

void ReleaseProbedGridObject(unsigned char* wide, const FieldRule& rule) {
  ReleaseRecord(RecordKind::GridObjectData, ReadPointer(wide, rule.wideOffset));
}

// ---- GridRecord 6, 8, 10 -----------------------------------------------------------------------

// Records without the value at 42 count the extra row (26) and column (22) into A and B.
bool GridCountsGrow(const FieldCall& call) {
  return call.hostSize < 46 || ReadField(call.host, 42, 32) == 0;
}

bool ConvertGridCount(const FieldCall& call, unsigned extraAt) {
  std::uint32_t count = ReadField(call.host, call.rule.offset, 16);
  if (GridCountsGrow(call) && ReadField(call.host, extraAt, 32) != 0) ++count;
  WriteField(call.wide, call.rule.wideOffset, 16, count);
  return true;
}

bool ConvertGridCountA(const FieldCall& call) { return ConvertGridCount(call, 26); }
bool ConvertGridCountB(const FieldCall& call) { return ConvertGridCount(call, 22); }

constexpr unsigned kGridCountAAt = 6;

bool ConvertGridRows(const FieldCall& call) {
  return ConvertArray(call, RecordKind::GridRowRecord, HostPointer(call, call.rule.offset),
                      ReadField(call.wide, kGridCountAAt, 16), true);
}

void ReleaseGridRows(unsigned char* wide, const FieldRule& rule) {
  ReleaseArray(RecordKind::GridRowRecord, ReadPointer(wide, rule.wideOffset),
               ReadField(wide, kGridCountAAt, 16));
}

// ---- GridRowRecord 20 --------------------------------------------------------------------------

// Rows older than 24 bytes do not say how many cells they hold: all but the last row of the grid
// hold B cells, the last one a cell for every column of every field (G's count at 22, times B).
bool ConvertGridRowCellCount(const FieldCall& call) {
  std::uint32_t n;
  if (call.hostSize >= 24) {
    n = ReadField(call.host, 20, 32);
  } else {
    alignas(4) unsigned char scratch[kLargestFullSize];
    const void* grid = NormaliseRecord(72, call.walk.gridObject, scratch);
    std::int64_t rows = grid ? ReadField(grid, 12, 16) : 0;
    std::uint32_t fields = grid ? ReadField(grid, 22, 16) : 0;
    std::uint32_t b = call.walk.gridB;
    n = static_cast<std::int64_t>(call.walk.rowIndex) < rows - 1 ? b : fields * b;
  }
  WriteField(call.wide, call.rule.wideOffset, 32, n);
  return true;
}

// ---- GridCellRecord 18 -------------------------------------------------------------------------

constexpr unsigned kCellObjectAt = 14;
constexpr unsigned kObjectTypeAt = 22, kObjectPayloadAt = 24;
// Whether a cell of this object holds a text. The records read are host records (normalised
// here) during the conversion and wide copies during the release; both have the same values.
template <typename Normalise>
bool CellHoldsText(const void* object, Normalise normalise) {
  alignas(4) unsigned char s1[kLargestFullSize], s2[kLargestFullSize], s3[kLargestFullSize];
  object = normalise(RecordKind::ObjectRecord, object, s1);
  if (!object) return false;
  std::uint32_t type = ReadField(object, kObjectTypeAt, 16);
  if (type == 2) return true;
  if (type != 0) return false;
  const void* fieldObject = normalise(RecordKind::FieldObjectData, ReadPointer(object, kObjectPayloadAt), s2);
  if (!fieldObject) return false;
  return HoldsTexts(normalise(RecordKind::FieldRecord, ReadPointer(fieldObject, kFieldObjectFieldAt), s3));
}

const void* NormaliseHost(RecordKind kind, const void* host, void* scratch) {
  return NormaliseRecord(Kind(kind).fullSize, host, scratch);
}
const void* AsWide(RecordKind, const void* wide, void*) { return wide; }

bool ConvertGridCellValue(const FieldCall& call) {
  const void* object = HostPointer(call, kCellObjectAt);
  if (!object) return true;
  alignas(4) unsigned char scratch[kLargestFullSize];
  const void* normalised = NormaliseHost(RecordKind::ObjectRecord, object, scratch);
  std::uint32_t type = ReadField(normalised, kObjectTypeAt, 16);
  if (CellHoldsText(object, NormaliseHost)) {
    wchar_t* text = nullptr;
    if (!AnsiToWideText(static_cast<const char*>(HostPointer(call, call.rule.offset)), &text))
      return false;
    WritePointer(call.wide, call.rule.wideOffset, text);
  } else if (type == 0) {
    WriteField(call.wide, call.rule.wideOffset, 32, ReadField(call.host, call.rule.offset, 32));
  }
  return true;
}

void ReleaseGridCellValue(unsigned char* wide, const FieldRule& rule) {
  if (CellHoldsText(ReadPointer(wide, kCellObjectAt), AsWide)) ReleaseText(wide, rule);
}

}  // namespace

const FieldHook kProbedGridObject{"ProbedGridObject", false, ConvertProbedGridObject,
                                  ReleaseProbedGridObject};
const FieldHook kGridCountA{"GridCountA", true, ConvertGridCountA, nullptr};
const FieldHook kGridCountB{"GridCountB", true, ConvertGridCountB, nullptr};
const FieldHook kGridRows{"GridRows", false, ConvertGridRows, ReleaseGridRows};
const FieldHook kGridRowCellCount{"GridRowCellCount", true, ConvertGridRowCellCount, nullptr};
const FieldHook kGridCellValue{"GridCellValue", false, ConvertGridCellValue, ReleaseGridCellValue};

}  // namespace ansi
