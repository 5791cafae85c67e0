// The host record catalogue: every record kind of the ANSI interface as a table of fields.
#include "ansi/record_catalogue.h"

#include "ansi/record_hooks.h"

namespace ansi {

namespace {

// ---- the words of the tables ------------------------------------------------------------------

constexpr FieldRule Field(std::uint16_t at, std::uint8_t bits, Treat treat) {
  FieldRule r;
  // Both offsets start out equal, because in nearly all layouts the wide copy keeps a field where
  // the host has it. A field that moves is given its wide place afterwards with Wide(), which
  // leaves the host offset alone. FieldRule's other members keep their defaults: always carried,
  // no count, no choice, no hook.
  r.offset = at;
  r.wideOffset = at;
  r.bits = bits;
  r.treat = treat;
  return r;
}
// The one width serves both sides: it is the number of bits taken from the host record and the
// number stored in the wide copy. TablesFit uses it to work out where the field ends.
constexpr FieldRule Value(std::uint16_t at, std::uint8_t bits) {
  return Field(at, bits, Treat::Value);
}
// A count is a value; the array that uses it names its offset.
constexpr FieldRule Count(std::uint16_t at, std::uint8_t bits = 16) { return Value(at, bits); }
// The row stays in the table although nothing is copied, so that the layout reads without a gap
// and TablesFit checks the place of the field as well.
constexpr FieldRule NotCarried(std::uint16_t at, std::uint8_t bits = 32) {
  return Field(at, bits, Treat::NotCarried);
}
// The 32 bits are the width of the address, not of the text. Host addresses and wide addresses
// both take four bytes, so replacing an ANSI text by its UTF-16 copy does not move the fields
// behind it.
constexpr FieldRule Text(std::uint16_t at) { return Field(at, 32, Treat::Text); }
constexpr FieldRule TextOrNull(std::uint16_t at) { return Field(at, 32, Treat::TextOrNull); }
// The kind names the table to apply to the record at that address. This is how the tables nest,
// and some of them lead back to themselves.
constexpr FieldRule Record(std::uint16_t at, RecordKind kind) {
  FieldRule r = Field(at, 32, Treat::Record);
  r.kind = kind;
  return r;
}
// countAt is an offset, not a count. The number of elements is read from the wide copy at that
// offset, so a value or a hook has to fill that place before the array is converted. countBits
// must match the width of the count field there.
constexpr FieldRule Array(std::uint16_t at, RecordKind kind, std::uint16_t countAt,
                          std::uint8_t countBits = 16) {
  FieldRule r = Field(at, 32, Treat::Array);
  r.kind = kind;
  r.countOffset = countAt;
  r.countBits = countBits;
  return r;
}
// The elements are plain numbers, so only their width is needed and kind stays at its default,
// RecordKind::Count, which stands for no kind.
constexpr FieldRule ValueArray(std::uint16_t at, std::uint8_t elementBits, std::uint16_t countAt) {
  FieldRule r = Field(at, 32, Treat::ValueArray);
  r.elementBits = elementBits;
  r.countOffset = countAt;
  return r;
}
// Only the address of the choice is kept, so the argument must outlive the table and be usable in
// a constant expression. The Choice constants at namespace scope meet both conditions; a temporary
// would not.
constexpr FieldRule Select(std::uint16_t at, const Choice& choice) {
  FieldRule r = Field(at, 32, Treat::Choice);
  r.choice = &choice;
  return r;
}
// The table stores the hook's address, which is a constant even though the hooks are defined in
// other source files. For a hook, bits only describes the field to TablesFit; the hook itself
// decides how many bytes it reads and writes.
constexpr FieldRule Hooked(std::uint16_t at, std::uint8_t bits, const FieldHook& hook) {
  FieldRule r = Field(at, bits, Treat::Hook);
  r.hook = &hook;
  return r;
}

// Builds the bit set that a ChoiceCase compares with its selector: Codes(2, 4) is 4 | 16 = 20, so
// bits 2 and 4 are set. Values must be below 32; in these constexpr tables a larger shift does not
// compile.
template <typename... T>
constexpr std::uint32_t Codes(T... values) {
  return ((1u << values) | ...);
}
// With required left false, a null host address is accepted for the payload. With true, it fails
// the conversion.
constexpr ChoiceCase Case(std::uint32_t codes, RecordKind kind, bool required = false) {
  return ChoiceCase{codes, Treat::Record, kind, required};
}
// No kind is needed because the target is never converted, so RecordKind::Count fills the place.
// The wide copy then holds the host's own address, and releasing the copy must leave the target
// alone.
constexpr ChoiceCase SharedCase(std::uint32_t codes) {
  return ChoiceCase{codes, Treat::Shared, RecordKind::Count, false};
}
// The target is two 32-bit numbers and not a catalogued record, so there is no kind here either.
// Unlike a shared address, the pair is copied and the copy is owned.
constexpr ChoiceCase PairCase(std::uint32_t codes) {
  return ChoiceCase{codes, Treat::Pair, RecordKind::Count, false};
}
// Gives the bare true in the case lists below a readable name.
constexpr bool kRequired = true;

using K = RecordKind;

// ---- payload selections -------------------------------------------------------------------------

// FieldRecord 12, by the kind at 10; kinds 0, 3 and above 6 are not carried.
constexpr Choice kFieldPayload{10, 16, 3,
                               {Case(Codes(1), K::FieldData1), Case(Codes(2), K::FieldData2),
                                SharedCase(Codes(4, 5, 6))}};

// AreaRecord 8, by the area type at 6; types 1, 5, 6 and above 7 are not carried.
constexpr Choice kAreaPayload{6, 16, 3,
                              {Case(Codes(2, 4), K::AreaFieldData), Case(Codes(3), K::AreaGridData),
                               PairCase(Codes(0, 7))}};

// ObjectRecord 24, by the object type at 22; types 3, 4 and above 9 are not carried.
constexpr Choice kObjectPayload{22, 16, 5,
                                {Case(Codes(0), K::FieldObjectData, kRequired),
                                 Case(Codes(2), K::ElementListData, kRequired),
                                 Case(Codes(6), K::NestedInitData, kRequired),
                                 Case(Codes(7), K::GridObjectData, kRequired),
                                 SharedCase(Codes(1, 5, 8, 9))}};

// ElementEntry 8, by the entry type at 6; other types are not carried.
constexpr Choice kElementPayload{6, 16, 2,
                                 {Case(Codes(0), K::FontTextElement, kRequired),
                                  Case(Codes(1), K::FieldObjectData, kRequired)}};

// ---- the kinds --------------------------------------------------------------------------------

constexpr FieldRule kInitRecord[] = {
    Value(2, 32),
    Text(6), Text(10), Text(14),
    Value(18, 16),
    Text(20), Text(24), Text(28),
    Hooked(32, 32, kPrinterSettings),
    Value(36, 16), Value(38, 16), Value(40, 16), Value(42, 16), Value(44, 16), Value(46, 16),
    NotCarried(48),
    Record(52, K::FieldRecord), Record(56, K::FieldRecord),
    Count(60),
    NotCarried(62),
    Count(66),
    NotCarried(68),
    Count(72),
    Array(74, K::AreaRecord, 72),
    Record(78, K::InitTextRecord),
    Value(82, 32),
    // The two field lists exist when the host's fields at 62 and 68 say so.
    Array(86, K::InitFieldEntry, 60).IfNonzero(62, 32),
    Array(90, K::InitFieldEntry, 66).IfNonzero(68, 32),
    Value(94, 32), Value(98, 32), Value(102, 32),
    Record(106, K::ObjectListRecord),
    Value(110, 32),
    Value(114, 16),
    Text(116),
    NotCarried(120),
    Hooked(124, 32, kTemporaryFolderUnlessNewer),
    // 128 to 147 not carried
};

constexpr FieldRule kInitTextRecord[] = {
    Value(2, 32), Text(6), Text(10),
    Value(14, 16), Value(16, 16), Value(18, 16), Value(20, 16), Value(22, 16),
};

// Element type of the two arrays at 86 and 90 of the InitRecord; each entry wraps one FieldRecord.
constexpr FieldRule kInitFieldEntry[] = {
    Value(2, 32), Record(6, K::FieldRecord), Value(10, 16),
};

// The kind at 10 decides how the address at 12 is treated: for kind 2 it leads to a FieldData2,
// for kind 5 it is copied as it is, and for kind 3 it stays zero. A host record with a structSize
// below 24 has no 32-bit value at 20, so the 16-bit value at 18 is widened without sign: 0xFFFF
// becomes 65535, not -1.
constexpr FieldRule kFieldRecord[] = {
    Value(2, 32),
    Text(6),
    Value(10, 16),  // the kind
    Select(12, kFieldPayload),
    Value(kFieldValueTypeAt, 16),  // the value type: 10 and 11 mark text values (HoldsTexts)
    Value(18, 16),
    Value(20, 32).Below(24, 18, false),
};

constexpr FieldRule kFieldData1[] = {Value(2, 32), Text(6), Value(10, 32)};

// The FieldRecord at 8 makes the layout recursive: a FieldRecord of kind 2 leads here and from
// here to a further FieldRecord.
constexpr FieldRule kFieldData2[] = {Value(2, 32), Value(6, 16), Record(8, K::FieldRecord)};

// The area type at 6 picks the payload: type 4 gives an AreaFieldData, type 3 an AreaGridData,
// type 7 a copied pair of values, and type 1 leaves the field zero. The sections at 18 are counted
// by the value at 16.
constexpr FieldRule kAreaRecord[] = {
    Value(2, 32),
    Value(6, 16),  // the area type
    Select(8, kAreaPayload),
    Record(12, K::LayoutRecord),
    Count(16),
    Array(18, K::SectionRecord, 16),
    Record(22, K::ObjectListRef),
    Record(26, K::ObjectListRecord),
};

constexpr FieldRule kAreaFieldData[] = {
    Value(2, 32), Value(6, 16), Record(8, K::FieldRecord),
    Value(12, 16), Value(14, 16), Value(16, 32), Value(20, 32),
};

// Payload of area type 3. The table fixes only the place of the last field, bytes 34 to 37 of a
// 38-byte layout; its treatment belongs to the hook.
constexpr FieldRule kAreaGridData[] = {
    Value(2, 32), Value(6, 16), Value(8, 32),
    Value(12, 16), Value(14, 16), Value(16, 16), Value(18, 16), Value(20, 16), Value(22, 16),
    Value(24, 16),
    Text(26), Text(30),
    Hooked(34, 32, kProbedGridObject),
};

// The object list at 18 depends on the adapter's interfaceLevel and not on the host's structSize.
// At a level of 0x80000 or lower it stays zero even if the host has filled it.
constexpr FieldRule kSectionRecord[] = {
    Value(2, 32),
    Value(6, 16),
    Record(8, K::LayoutRecord),
    Count(12),
    Array(14, K::ObjectRecord, 12),
    Record(18, K::ObjectListRecord).IfLevelAbove80000(),
};

// Eleven 32-bit values from 2 to 45 are followed by ten texts from 46, which end at 86, the full
// size.
constexpr FieldRule kLayoutRecord[] = {
    Value(2, 32), Value(6, 32), Value(10, 32), Value(14, 32), Value(18, 32), Value(22, 32),
    Value(26, 32), Value(30, 32), Value(34, 32), Value(38, 32), Value(42, 32),
    Text(46), Text(50), Text(54), Text(58), Text(62), Text(66), Text(70), Text(74), Text(78),
    Text(82),
};

// A step between an AreaRecord and an object list: the area's field at 22 goes through this
// record, while its field at 26 points to an ObjectListRecord directly.
constexpr FieldRule kObjectListRef[] = {
    Value(2, 32), Value(6, 16), Record(8, K::ObjectListRecord),
};

// The count here is 32 bits wide, so the array has to say 32 as well. With the default of 16 only
// the low half would be read, and a count of 65536 would look like 0.
constexpr FieldRule kObjectListRecord[] = {
    Value(2, 32), Value(6, 32), Text(10),
    Count(14, 32),
    Array(18, K::ObjectListEntry, 14, 32),
};

// The text at 10 keeps an empty text as an empty text, while those at 14 and 18 turn it into null.
// Code that reads the wide copy can therefore test these two for null alone.
constexpr FieldRule kObjectListEntry[] = {
    Value(2, 32), Record(6, K::ObjectRecord),
    Text(10), TextOrNull(14), TextOrNull(18),
    Value(22, 16), Value(24, 16),
};

// The object type at 22 selects the payload at 24. Types 0, 2, 6 and 7 need an address there, and
// a null one fails the conversion; type 3 leaves the field zero. The four values from 36 on are
// sign-extended for older records: with a structSize of 36, 0xFFFB at 6 arrives as -5 at 36. The
// 16-bit fields themselves are carried too.
constexpr FieldRule kObjectRecord[] = {
    Value(2, 32),
    Value(6, 16), Value(8, 16), Value(10, 16), Value(12, 16),
    Record(14, K::ObjectLayoutRecord),
    Record(18, K::ObjectFormatRecord),
    Value(22, 16),  // the object type
    Select(24, kObjectPayload),
    Record(28, K::ObjectListRecord),
    Text(32),
    // Records older than 40 bytes hold these four as the 16-bit values at 6 to 12.
    Value(36, 32).Below(40, 6, true),
    Value(40, 32).Below(40, 8, true),
    Value(44, 32).Below(40, 10, true),
    Value(48, 32).Below(40, 12, true),
};

// The last carried field ends at 72. The wide record is 8 bytes longer than the host's, 100
// against 92, yet no field moves, because the difference lies wholly in the zero part at the end.
constexpr FieldRule kObjectLayoutRecord[] = {
    Value(2, 32), Value(6, 32),
    Text(10),
    Value(14, 16),
    Text(16),
    Value(20, 16),
    Text(22),
    Value(26, 32),
    Text(30),
    Value(34, 32),
    Text(38),
    Value(42, 32),
    Text(46), Text(50), Text(54), Text(58), Text(62),
    Value(66, 16),
    Text(68),
    // host 72 to 91 not carried; the wide copy is zero from 72 to 99
};

constexpr FieldRule kObjectFormatRecord[] = {
    Value(2, 32),
    Value(6, 16), Value(8, 16), Value(10, 16), Value(12, 16),
    Value(14, 32), Value(18, 32), Value(22, 32), Value(26, 32), Value(30, 32),
    Text(34), Text(38), Text(42), Text(46), Text(50), Text(54), Text(58), Text(62), Text(66),
};

// The offset of the FieldRecord comes from a shared constant because HoldsTexts reads the same
// field. Changing the constant moves both together; a bare number here could drift apart from that
// rule.
constexpr FieldRule kFieldObjectData[] = {
    Value(2, 32),
    Record(6, K::FontRecord),
    Record(10, K::ValueFormatRecord),
    Record(kFieldObjectFieldAt, K::FieldRecord),
};

// Top of a nested list: it counts its groups at 6, each ElementGroup counts its entries at 14, and
// each ElementEntry selects its payload by type. Each level has its own count, so groups may
// differ in length.
constexpr FieldRule kElementListData[] = {
    Value(2, 32),
    Count(6),
    Array(8, K::ElementGroup, 6),
    Value(12, 32), Value(16, 32),
};

constexpr FieldRule kElementGroup[] = {
    Value(2, 32),
    Value(6, 16), Value(8, 16), Value(10, 16), Value(12, 16),
    Count(14),
    Array(16, K::ElementEntry, 14),
    Value(20, 16), Value(22, 32),
};

// Type 0 leads to a FontTextElement and type 1 to the same FieldObjectData that an ObjectRecord of
// type 0 uses. Both need a host address; for another type the field is left zero and a null
// address does no harm.
constexpr FieldRule kElementEntry[] = {
    Value(2, 32),
    Value(6, 16),  // the entry type
    Select(8, kElementPayload),
};

constexpr FieldRule kFontTextElement[] = {
    Value(2, 32), Record(6, K::FontRecord), Text(10),
};

// Payload of object type 6. It holds a whole InitRecord, so the conversion can start again from
// the top of the catalogue inside an object.
constexpr FieldRule kNestedInitData[] = {
    Value(2, 32), Record(6, K::InitRecord), Value(10, 32), Record(14, K::FontRecord),
};

// Payload of object type 7. The two header arrays share one element kind but have separate counts,
// at 6 and 12. The fields at 24 and the 32-bit numbers at 34 are counted at 22 and 32. Required()
// on the object at 42 matters only when 38 is nonzero, since otherwise the field is not carried at
// all.
constexpr FieldRule kGridObjectData[] = {
    Value(2, 32),
    Count(6),
    Array(8, K::GridHeaderEntry, 6),
    Count(12),
    Array(14, K::GridHeaderEntry, 12),
    NotCarried(18),
    Count(22),
    Array(24, K::FieldRecord, 22),
    Value(28, 32),
    Count(32),
    ValueArray(34, 32, 32),
    // 38 and 42 travel together: a zero 38 leaves both zero.
    Value(38, 32),
    Record(42, K::ObjectRecord).IfNonzero(38, 32).Required(),
    Value(46, 32),
    Value(50, 32).IfHostSize(54), Value(54, 32).IfHostSize(54),
    Value(58, 32).IfHostSize(62), Value(62, 32).IfHostSize(62),
    Value(66, 16).IfHostSize(62), Value(68, 32).IfHostSize(62),
};

constexpr FieldRule kGridHeaderEntry[] = {
    Value(2, 32),
    Record(6, K::FieldRecord),
    Value(10, 16), Value(12, 16), Value(14, 16),
    Value(16, 32),
    // 20 to 27 not carried
};

// Hooks handle the fields at 6, 8 and 10. The two arrays of 16-bit numbers at 34 and 38 have their
// own counts at 30 and 32. The value at 42 is carried only from a structSize of 46, which is where
// it ends, so a shorter host record leaves it zero.
constexpr FieldRule kGridRecord[] = {
    Value(2, 32),
    Hooked(6, 16, kGridCountA),
    Hooked(8, 16, kGridCountB),
    Hooked(10, 32, kGridRows),
    Count(14),
    Array(16, K::ObjectArrayRecord, 14),
    Value(20, 16),
    Value(22, 32),
    Value(26, 32),
    Count(30),
    Count(32),
    ValueArray(34, 16, 30),
    ValueArray(38, 16, 32),
    Value(42, 32).IfHostSize(46),
};

// The cells at 8 are counted by the 32-bit field at 20, which stands behind them and is filled by
// a hook. Table order is therefore not the order of work: the count must be in the wide copy
// before the array is converted. A null cell stays null, so the cells after it keep their index.
constexpr FieldRule kGridRowRecord[] = {
    Value(2, 32),
    Value(6, 16),
    Array(8, K::GridCellRecord, 20, 32).NullElementsStay(),
    Value(12, 32),
    Value(16, 16),
    Value(18, 16).IfHostSize(20),
    Hooked(20, 32, kGridRowCellCount),
};

// For a structSize below 26 the value at 22 comes from the 16-bit value at 6, with its sign:
// 0xFFFF gives -1. The last value needs a structSize of 34, the end of its two bytes.
constexpr FieldRule kGridCellRecord[] = {
    Value(2, 32),
    Value(6, 16), Value(8, 16), Value(10, 16), Value(12, 16),
    Record(14, K::ObjectRecord),
    Hooked(18, 32, kGridCellValue),
    Value(22, 32).Below(26, 6, true),
    Value(26, 32),
    Value(30, 16),
    Value(32, 16).IfHostSize(34),
};

// Null elements are kept, so an object's position in the array is the same in the host's list and
// in the wide one. Without that mark a single empty place would fail the conversion.
constexpr FieldRule kObjectArrayRecord[] = {
    Value(2, 32),
    Count(6),
    Array(8, K::ObjectRecord, 6).NullElementsStay(),
};

// Seven addresses, one for each FormatPart kind, fill 6 to 33. None is marked required.
constexpr FieldRule kValueFormatRecord[] = {
    Value(2, 32),
    Record(6, K::FormatPart1), Record(10, K::FormatPart2), Record(14, K::FormatPart3),
    Record(18, K::FormatPart4), Record(22, K::FormatPart5), Record(26, K::FormatPart6),
    Record(30, K::FormatPart7),
};

constexpr FieldRule kFormatPart1[] = {Value(2, 32), Value(6, 32), Text(10), Value(14, 32)};

// The fields are packed without padding, so a 16-bit value moves what follows by two bytes: 14 is
// followed by 16, not 18. The last two texts belong to longer host layouts, and each asks for the
// structSize at which it ends: 104 + 4 = 108 and 108 + 4 = 112.
constexpr FieldRule kFormatPart2[] = {
    Value(2, 32), Value(6, 32),
    Text(10),
    Value(14, 16),
    Text(16),
    Value(20, 32),
    Text(24),
    Value(28, 32),
    Text(32),
    Value(36, 16),
    Text(38),
    Value(42, 16),
    Text(44),
    Value(48, 16),
    Text(50),
    Value(54, 32),
    Text(58),
    Value(62, 16),
    Text(64), Text(68), Text(72), Text(76), Text(80), Text(84), Text(88),
    Value(92, 32),
    Text(96),
    NotCarried(100),
    Text(104).IfHostSize(108),
    Text(108).IfHostSize(112),
};

// The host's 16-byte layout keeps its values at 4 and 8; the 12-byte wide one at 2 and 6.
constexpr FieldRule kFormatPart3[] = {
    Value(4, 32).Wide(2),
    Value(8, 16).Wide(6),
};

// Five pairs of a 16-bit value and a text repeat every 6 bytes from 6 to 35. The texts at 66 and
// 74 are carried only if the host's structSize reaches their ends, 70 and 78.
constexpr FieldRule kFormatPart4[] = {
    Value(2, 32),
    Value(6, 16), Text(8),
    Value(12, 16), Text(14),
    Value(18, 16), Text(20),
    Value(24, 16), Text(26),
    Value(30, 16), Text(32),
    Value(36, 16),
    Text(38), Text(42), Text(46), Text(50), Text(54), Text(58), Text(62),
    Text(66).IfHostSize(70),
    NotCarried(70),
    Text(74).IfHostSize(78),
    NotCarried(78),
};

// Has the same five pairs as FormatPart4 up to 35, but no 16-bit value at 36, so the texts that
// follow stand two bytes earlier than there. The two tables cannot be exchanged.
constexpr FieldRule kFormatPart5[] = {
    Value(2, 32),
    Value(6, 16), Text(8),
    Value(12, 16), Text(14),
    Value(18, 16), Text(20),
    Value(24, 16), Text(26),
    Value(30, 16), Text(32),
    Text(36), Text(40), Text(44), Text(48), Text(52), Text(56), Text(60), Text(64),
};

constexpr FieldRule kFormatPart6[] = {Value(2, 32), Value(6, 16), Text(8), Text(12), Text(16)};

constexpr FieldRule kFormatPart7[] = {
    Value(2, 32), Value(6, 32),
    Text(10),
    Value(14, 16), Text(16),
    Value(20, 16), Text(22),
    Value(26, 16), Text(28),
    Value(32, 16), Text(34),
    Value(38, 16),
    Text(40),
};

// Here a text address already stands at 2, where the other tables that use this offset have a
// 32-bit value.
constexpr FieldRule kStringSetRecord[] = {
    Text(2), Text(6),
    Value(10, 32),
    Text(14), Text(18), Text(22), Text(26),
    Value(30, 16),
    Text(32), Text(36), Text(40), Text(44), Text(48),
    Value(52, 32),
};

// The embedded LOGFONTA grows by 32 bytes as a LOGFONTW, and every field behind it moves.
constexpr FieldRule kFontRecord[] = {
    Value(2, 32),
    Hooked(6, 32, kLogFont),
    Value(66, 32).Wide(98),
    Value(70, 32).Wide(102),
    Text(74).Wide(106),
    Value(78, 32).Wide(110),
};

// Builds one row of kKinds. The number of fields is deduced from the array, so a row added to or
// removed from a table needs no count changed by hand. The array is kept by address and must have
// static storage.
template <std::size_t N>
constexpr KindRule Kind(RecordKind kind, const char* name, std::uint16_t fullSize,
                        std::uint16_t wideSize, std::uint16_t backReference,
                        const FieldRule (&fields)[N]) {
  return KindRule{kind, name, fullSize, wideSize, backReference, false, fields, N};
}
// Zero can mean "no slot" because a real backReference lies behind the wide record and so is never
// 0.
constexpr std::uint16_t kNone = 0;

// The InitRecord is the one kind whose wide copy repeats the host's structSize. The allocation
// does not shrink with it: for a host size of 124 the copy states 124 but still has 148 bytes, so
// the hook for offset 124 has room to store its text.
constexpr KindRule InitRecordKind() {
  KindRule k = Kind(K::InitRecord, "InitRecord", 148, 148, kNone, kInitRecord);
  k.wideSizeFromHost = true;
  return k;
}

// In the order of RecordKind (KindsInOrder checks it).
constexpr KindRule kKinds[] = {
    InitRecordKind(),
    Kind(K::InitTextRecord, "InitTextRecord", 24, 24, kNone, kInitTextRecord),
    Kind(K::InitFieldEntry, "InitFieldEntry", 12, 12, kNone, kInitFieldEntry),
    Kind(K::FieldRecord, "FieldRecord", 24, 24, kNone, kFieldRecord),
    Kind(K::FieldData1, "FieldData1", 14, 14, kNone, kFieldData1),
    Kind(K::FieldData2, "FieldData2", 12, 12, kNone, kFieldData2),
    Kind(K::AreaRecord, "AreaRecord", 30, 30, kNone, kAreaRecord),
    Kind(K::AreaFieldData, "AreaFieldData", 24, 24, kNone, kAreaFieldData),
    Kind(K::AreaGridData, "AreaGridData", 38, 38, kNone, kAreaGridData),
    Kind(K::SectionRecord, "SectionRecord", 22, 22, 24, kSectionRecord),
    Kind(K::LayoutRecord, "LayoutRecord", 86, 86, 88, kLayoutRecord),
    Kind(K::ObjectListRef, "ObjectListRef", 12, 12, kNone, kObjectListRef),
    Kind(K::ObjectListRecord, "ObjectListRecord", 22, 22, kNone, kObjectListRecord),
    Kind(K::ObjectListEntry, "ObjectListEntry", 26, 26, kNone, kObjectListEntry),
    Kind(K::ObjectRecord, "ObjectRecord", 52, 52, 52, kObjectRecord),
    Kind(K::ObjectLayoutRecord, "ObjectLayoutRecord", 92, 100, 100, kObjectLayoutRecord),
    Kind(K::ObjectFormatRecord, "ObjectFormatRecord", 70, 70, 72, kObjectFormatRecord),
    Kind(K::FieldObjectData, "FieldObjectData", 18, 18, 20, kFieldObjectData),
    Kind(K::ElementListData, "ElementListData", 20, 20, 20, kElementListData),
    Kind(K::ElementGroup, "ElementGroup", 26, 26, kNone, kElementGroup),
    Kind(K::ElementEntry, "ElementEntry", 12, 12, kNone, kElementEntry),
    Kind(K::FontTextElement, "FontTextElement", 14, 14, kNone, kFontTextElement),
    Kind(K::NestedInitData, "NestedInitData", 18, 18, 20, kNestedInitData),
    Kind(K::GridObjectData, "GridObjectData", 72, 72, 72, kGridObjectData),
    Kind(K::GridHeaderEntry, "GridHeaderEntry", 28, 28, kNone, kGridHeaderEntry),
    Kind(K::GridRecord, "GridRecord", 46, 46, kNone, kGridRecord),
    Kind(K::GridRowRecord, "GridRowRecord", 24, 24, kNone, kGridRowRecord),
    Kind(K::GridCellRecord, "GridCellRecord", 34, 34, kNone, kGridCellRecord),
    Kind(K::ObjectArrayRecord, "ObjectArrayRecord", 12, 12, kNone, kObjectArrayRecord),
    Kind(K::ValueFormatRecord, "ValueFormatRecord", 34, 34, 36, kValueFormatRecord),
    Kind(K::FormatPart1, "FormatPart1", 18, 18, kNone, kFormatPart1),
    Kind(K::FormatPart2, "FormatPart2", 112, 112, kNone, kFormatPart2),
    Kind(K::FormatPart3, "FormatPart3", 16, 12, kNone, kFormatPart3),
    Kind(K::FormatPart4, "FormatPart4", 82, 82, kNone, kFormatPart4),
    Kind(K::FormatPart5, "FormatPart5", 68, 68, kNone, kFormatPart5),
    Kind(K::FormatPart6, "FormatPart6", 20, 20, kNone, kFormatPart6),
    Kind(K::FormatPart7, "FormatPart7", 44, 44, kNone, kFormatPart7),
    Kind(K::StringSetRecord, "StringSetRecord", 56, 56, kNone, kStringSetRecord),
    Kind(K::FontRecord, "FontRecord", 82, 114, 116, kFontRecord),
};
// The array takes its length from its rows, so a kind added to the enum without a row is caught
// here and not by a lookup past the end.
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<std::size_t>(RecordKind::Count),
              "one table per record kind");

// Kind(k) indexes kKinds by k: each row must stand at the place of the kind it names.
constexpr bool KindsInOrder() {
  // Two exchanged rows leave the length right, so only this comparison finds them. FieldRecord,
  // for example, has the value 3 and must be the fourth row; otherwise its records would be read
  // with another kind's offsets.
  for (std::size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i)
    if (kKinds[i].kind != static_cast<RecordKind>(i)) return false;
  return true;
}
static_assert(KindsInOrder(), "the catalogue's rows are out of the order of RecordKind");

// Every field lies inside its kind's layouts, in both the host record and the wide copy, and
// every backReference slot sits behind the wide record on a four-byte boundary.
constexpr bool TablesFit() {
  for (const KindRule& kind : kKinds) {
    // The scratch buffer for a normalised copy has kLargestFullSize bytes, so a longer kind has to
    // raise that constant first.
    if (kind.fullSize > kLargestFullSize) return false;
    // Zero means no slot and is skipped. A SectionRecord is 22 bytes wide: a slot at 22 would be
    // off the four-byte boundary, and 24 is the first that passes.
    if (kind.backReference && (kind.backReference % 4 || kind.backReference < kind.wideSize))
      return false;
    // Holds the end of the field before, in host bytes. FieldData1 runs 2 + 4 = 6, 6 + 4 = 10 and
    // 10 + 4 = 14, which is its full size.
    std::uint16_t previous = 0;
    for (std::size_t i = 0; i < kind.fieldCount; ++i) {
      const FieldRule& f = kind.fields[i];
      // Rejects a field in the first two bytes, and one that overlaps or comes before its
      // predecessor. Gaps pass, since parts that are not carried may be left out of a table.
      if (f.offset < 2 || f.offset < previous) return false;
      if (f.offset + f.bits / 8 > kind.fullSize) return false;
      // The embedded font states 32 bits but writes a whole LOGFONTW of 92 bytes, so its real
      // length is put in here: 6 + 92 = 98, exactly where the next wide field of the FontRecord
      // begins.
      if (f.wideOffset + (f.treat == Treat::Hook && f.hook == &kLogFont ? 92 : f.bits / 8) >
          kind.wideSize)
        return false;
      previous = f.offset + f.bits / 8;
    }
  }
  return true;
}
static_assert(TablesFit(), "a catalogue field lies outside its record");

}  // namespace

// The kind is used as an index without a check, so it must be a real one. RecordKind::Count, the
// default in a FieldRule without a kind, would index one past the last row.
const KindRule& Kind(RecordKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The slot adds four bytes for a 32-bit host address. A SectionRecord gets 24 + 4 = 28 bytes
// although its wide size is 22, and a FieldRecord, which has no slot, gets just its 24. The slot
// lies outside the size the record states for itself.
std::size_t WideAllocation(const KindRule& kind) {
  return kind.backReference ? kind.backReference + 4u : kind.wideSize;
}

}  // namespace ansi
