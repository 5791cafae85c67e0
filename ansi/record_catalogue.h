// The host record catalogue as data: every record kind the host can pass through the ANSI
// interface, with the treatment of each of its fields when the adapter makes the wide copy.
//
// A kind is a table of FieldRules in the order of its layout; one converter and one releaser
// (record_conversion.h) walk these tables. What a table cannot say is a small named FieldHook
// beside it (record_hooks.cpp, platform_records.cpp). Offsets are bytes from the start of the
// record, widths are bits, as the layouts are documented.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ansi {

enum class RecordKind : std::uint8_t {
  InitRecord,
  InitTextRecord,
  InitFieldEntry,
  FieldRecord,
  FieldData1,
  FieldData2,
  AreaRecord,
  AreaFieldData,
  AreaGridData,
  SectionRecord,
  LayoutRecord,
  ObjectListRef,
  ObjectListRecord,
  ObjectListEntry,
  ObjectRecord,
  ObjectLayoutRecord,
  ObjectFormatRecord,
  FieldObjectData,
  ElementListData,
  ElementGroup,
  ElementEntry,
  FontTextElement,
  NestedInitData,
  GridObjectData,
  GridHeaderEntry,
  GridRecord,
  GridRowRecord,
  GridCellRecord,
  ObjectArrayRecord,
  ValueFormatRecord,
  FormatPart1,
  FormatPart2,
  FormatPart3,
  FormatPart4,
  FormatPart5,
  FormatPart6,
  FormatPart7,
  StringSetRecord,
  FontRecord,
  Count
};

// How one field is carried into the wide copy.
enum class Treat : std::uint8_t {
  NotCarried,   // zero in the wide copy; the host field is never read
  Value,        // 16- or 32-bit value copied
  Text,         // ANSI text -> owned UTF-16 copy
  TextOrNull,   // as Text, but an empty text becomes null
  Record,       // host record of `kind` -> owned wide copy
  Array,        // `count` host record addresses -> owned array of owned wide copies
  ValueArray,   // `count` values of `elementBits` -> owned copy
  Shared,       // address copied; its target is not converted and not owned
  Pair,         // address of two 32-bit values -> owned copy of the two
  Choice,       // what the field holds depends on a kind or type field: see Choice
  Hook,         // a rule of the kind's own: see FieldHook
};

// When a field is carried at all (otherwise it stays zero).
enum class Only : std::uint8_t {
  Always,
  HostSizeAtLeast,   // the host record's own structSize is at least `onlyArg`
  LevelAbove80000,   // the adapter's interfaceLevel is above 0x80000
  HostFieldNonzero,  // the host's field at `onlyArg` (`onlyBits` wide) is not zero
};

struct FieldRule;
struct FieldCall;

struct FieldHook {
  const char* name;
  bool valuePass;  // runs with the values, before any owned field (it fills a count)
  bool (*convert)(const FieldCall& call);
  void (*release)(unsigned char* wide, const FieldRule& rule);  // null: owns nothing
};

// One case of a Choice: the selector values it covers (bit n for value n) and the treatment.
struct ChoiceCase {
  std::uint32_t codes;
  Treat treat;
  RecordKind kind;
  bool required;  // a null host address fails the conversion
};

// A payload selected by a kind or type field of the same record. Values no case covers leave the
// field not carried.
struct Choice {
  std::uint16_t selectorOffset;
  std::uint8_t selectorBits;
  std::uint8_t caseCount;
  ChoiceCase cases[5];
};

struct FieldRule {
  std::uint16_t offset = 0;      // in the host record
  std::uint16_t wideOffset = 0;  // in the wide copy (the same unless the kind moves it)
  std::uint8_t bits = 32;
  Treat treat = Treat::NotCarried;
  RecordKind kind = RecordKind::Count;
  bool required = false;
  bool nullElementsStay = false;  // Array: a null host element stays null instead of failing
  std::uint8_t elementBits = 0;   // ValueArray
  std::uint16_t countOffset = 0;  // Array, ValueArray: the count, read from the wide copy
  std::uint8_t countBits = 16;
  Only only = Only::Always;
  std::uint16_t onlyArg = 0;
  std::uint8_t onlyBits = 0;
  // Older layouts: when the host's structSize is below legacyBelow, the value is instead the
  // 16-bit value at legacyFrom, sign- or zero-extended.
  std::uint16_t legacyBelow = 0;
  std::uint16_t legacyFrom = 0;
  bool legacySigned = false;
  const Choice* choice = nullptr;
  const FieldHook* hook = nullptr;

  constexpr FieldRule Wide(std::uint16_t at) const {
    FieldRule r = *this;
    r.wideOffset = at;
    return r;
  }
  constexpr FieldRule IfHostSize(std::uint16_t atLeast) const {
    FieldRule r = *this;
    r.only = Only::HostSizeAtLeast;
    r.onlyArg = atLeast;
    return r;
  }
  constexpr FieldRule IfLevelAbove80000() const {
    FieldRule r = *this;
    r.only = Only::LevelAbove80000;
    return r;
  }
  constexpr FieldRule IfNonzero(std::uint16_t at, std::uint8_t width) const {
    FieldRule r = *this;
    r.only = Only::HostFieldNonzero;
    r.onlyArg = at;
    r.onlyBits = width;
    return r;
  }
  constexpr FieldRule Required() const {
    FieldRule r = *this;
    r.required = true;
    return r;
  }
  constexpr FieldRule NullElementsStay() const {
    FieldRule r = *this;
    r.nullElementsStay = true;
    return r;
  }
  constexpr FieldRule Below(std::uint16_t hostSize, std::uint16_t from, bool signExtend) const {
    FieldRule r = *this;
    r.legacyBelow = hostSize;
    r.legacyFrom = from;
    r.legacySigned = signExtend;
    return r;
  }
};

struct KindRule {
  RecordKind kind;              // the table's place in the catalogue (checked at compile time)
  const char* name;
  std::uint16_t fullSize;       // the newest host layout the adapter knows
  std::uint16_t wideSize;       // structSize of the wide copy
  std::uint16_t backReference;  // offset of the host record's address in the wide copy; 0: none
  bool wideSizeFromHost;        // the wide structSize is the host's own (InitRecord)
  const FieldRule* fields;
  std::size_t fieldCount;
};

const KindRule& Kind(RecordKind kind);

// Bytes the adapter allocates for a wide copy of the kind: its wide size, or up to the end of its
// backReference slot.
std::size_t WideAllocation(const KindRule& kind);

// The largest full size of any kind: the scratch buffer of a normalised copy.
constexpr std::size_t kLargestFullSize = 148;

// The text-value rule (HoldsTexts in record_walk.h) reads these two fields: the FieldRecord of a
// FieldObjectData, and a FieldRecord's value type.
constexpr unsigned kFieldObjectFieldAt = 14;
constexpr unsigned kFieldValueTypeAt = 16;

}  // namespace ansi
