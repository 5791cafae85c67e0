// The host record layouts restated independently of the adapter's tables.
#include "layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace hosttest {

using K = ansi::RecordKind;

// Turns a compact text table of record layouts into test data and into checks on converted copies.
// Parse expands a layout's field string into FieldSpecs, SpecsOf keeps the result per kind, and
// the builder, the checker and the search below all walk that same list. TreeBuilder::Build writes
// a host record and recurses for nested ones, giving each record a fresh number that goes into its
// values and texts. ExpectWideCopy then walks host and wide trees side by side, marking the bytes
// that fields account for and demanding zero in the rest. Addresses are four bytes throughout, so
// the layouts hold for 32-bit builds.
const std::vector<KindLayout>& AllLayouts() {
  // The three numbers of a row are the host size, the wide size and the offset of the back
  // reference. LayoutRecord has 86, 86, 88: its wide block is 88 + 4 = 92 bytes, and bytes 86 and
  // 87 belong to no field, so the checker expects zero there.
  static const std::vector<KindLayout> layouts = {
      {K::InitRecord, "InitRecord", 148, 148, 0,
       "v32@2 t@6 t@10 t@14 v16@18 t@20 t@24 t@28 dm@32 v16@36 v16@38 v16@40 v16@42 v16@44 "
       "v16@46 x@48 r@52:FieldRecord r@56:FieldRecord v16@60 x@62 v16@66 x@68 v16@72 "
       "a@74:AreaRecord#72 r@78:InitTextRecord v32@82 a@86:InitFieldEntry#60 "
       "a@90:InitFieldEntry#66 v32@94 v32@98 v32@102 r@106:ObjectListRecord v32@110 v16@114 "
       "t@116 x@120 t@124 x@128 x@132 x@136 x@140 x@144"},
      {K::InitTextRecord, "InitTextRecord", 24, 24, 0,
       "v32@2 t@6 t@10 v16@14 v16@16 v16@18 v16@20 v16@22"},
      {K::InitFieldEntry, "InitFieldEntry", 12, 12, 0, "v32@2 r@6:FieldRecord v16@10"},
      {K::FieldRecord, "FieldRecord", 24, 24, 0,
       "v32@2 t@6 pick@10:12:1=FieldData1,2=FieldData2,4=shared,5=shared,6=shared,0=none,3=none,"
       "7=none v16@16 v16@18 v32@20"},
      {K::FieldData1, "FieldData1", 14, 14, 0, "v32@2 t@6 v32@10"},
      {K::FieldData2, "FieldData2", 12, 12, 0, "v32@2 v16@6 r@8:FieldRecord"},
      {K::AreaRecord, "AreaRecord", 30, 30, 0,
       "v32@2 pick@6:8:2=AreaFieldData,3=AreaGridData,0=pair,4=AreaFieldData,7=pair,1=none,"
       "5=none,6=none,8=none r@12:LayoutRecord v16@16 a@18:SectionRecord#16 "
       "r@22:ObjectListRef r@26:ObjectListRecord"},
      {K::AreaFieldData, "AreaFieldData", 24, 24, 0,
       "v32@2 v16@6 r@8:FieldRecord v16@12 v16@14 v32@16 v32@20"},
      {K::AreaGridData, "AreaGridData", 38, 38, 0,
       "v32@2 v16@6 v32@8 v16@12 v16@14 v16@16 v16@18 v16@20 v16@22 v16@24 t@26 t@30 "
       "r@34:GridObjectData"},
      {K::SectionRecord, "SectionRecord", 22, 22, 24,
       "v32@2 v16@6 r@8:LayoutRecord v16@12 a@14:ObjectRecord#12 x@18"},
      {K::LayoutRecord, "LayoutRecord", 86, 86, 88,
       "v32@2 v32@6 v32@10 v32@14 v32@18 v32@22 v32@26 v32@30 v32@34 v32@38 v32@42 t@46 t@50 "
       "t@54 t@58 t@62 t@66 t@70 t@74 t@78 t@82"},
      {K::ObjectListRef, "ObjectListRef", 12, 12, 0, "v32@2 v16@6 r@8:ObjectListRecord"},
      {K::ObjectListRecord, "ObjectListRecord", 22, 22, 0,
       "v32@2 v32@6 t@10 v32@14 a@18:ObjectListEntry#14/32"},
      {K::ObjectListEntry, "ObjectListEntry", 26, 26, 0,
       "v32@2 r@6:ObjectRecord t@10 t0@14 t0@18 v16@22 v16@24"},
      {K::ObjectRecord, "ObjectRecord", 52, 52, 52,
       "v32@2 v16@6 v16@8 v16@10 v16@12 r@14:ObjectLayoutRecord r@18:ObjectFormatRecord "
       "pick@22:24:0=FieldObjectData,2=ElementListData,6=NestedInitData,7=GridObjectData,"
       "1=shared,3=none,5=shared,4=none,8=shared,9=shared,10=none "
       "r@28:ObjectListRecord t@32 v32@36 v32@40 v32@44 v32@48"},
      {K::ObjectLayoutRecord, "ObjectLayoutRecord", 92, 100, 100,
       "v32@2 v32@6 t@10 v16@14 t@16 v16@20 t@22 v32@26 t@30 v32@34 t@38 v32@42 t@46 t@50 "
       "t@54 t@58 t@62 v16@66 t@68 x@72 x@76 x@80 x@84 x@88"},
      {K::ObjectFormatRecord, "ObjectFormatRecord", 70, 70, 72,
       "v32@2 v16@6 v16@8 v16@10 v16@12 v32@14 v32@18 v32@22 v32@26 v32@30 t@34 t@38 t@42 "
       "t@46 t@50 t@54 t@58 t@62 t@66"},
      {K::FieldObjectData, "FieldObjectData", 18, 18, 20,
       "v32@2 r@6:FontRecord r@10:ValueFormatRecord r@14:FieldRecord"},
      {K::ElementListData, "ElementListData", 20, 20, 20,
       "v32@2 v16@6 a@8:ElementGroup#6 v32@12 v32@16"},
      {K::ElementGroup, "ElementGroup", 26, 26, 0,
       "v32@2 v16@6 v16@8 v16@10 v16@12 v16@14 a@16:ElementEntry#14 v16@20 v32@22"},
      {K::ElementEntry, "ElementEntry", 12, 12, 0,
       "v32@2 pick@6:8:0=FontTextElement,1=FieldObjectData,2=none"},
      {K::FontTextElement, "FontTextElement", 14, 14, 0, "v32@2 r@6:FontRecord t@10"},
      {K::NestedInitData, "NestedInitData", 18, 18, 20,
       "v32@2 r@6:InitRecord v32@10 r@14:FontRecord"},
      {K::GridObjectData, "GridObjectData", 72, 72, 72,
       "v32@2 v16@6 a@8:GridHeaderEntry#6 v16@12 a@14:GridHeaderEntry#12 x@18 v16@22 "
       "a@24:FieldRecord#22 v32@28 v16@32 va32@34#32 v32@38 r@42:ObjectRecord v32@46 v32@50 "
       "v32@54 v32@58 v32@62 v16@66 v32@68"},
      {K::GridHeaderEntry, "GridHeaderEntry", 28, 28, 0,
       "v32@2 r@6:FieldRecord v16@10 v16@12 v16@14 v32@16 x@20 x@24"},
      {K::GridRecord, "GridRecord", 46, 46, 0,
       "v32@2 v16@6 v16@8 a@10:GridRowRecord#6 v16@14 a@16:ObjectArrayRecord#14 v16@20 v32@22 "
       "v32@26 v16@30 v16@32 va16@34#30 va16@38#32 v32@42"},
      {K::GridRowRecord, "GridRowRecord", 24, 24, 0,
       "v32@2 v16@6 a@8:GridCellRecord#20/32 v32@12 v16@16 v16@18 v32@20"},
      {K::GridCellRecord, "GridCellRecord", 34, 34, 0,
       "v32@2 v16@6 v16@8 v16@10 v16@12 r@14:ObjectRecord cell@18 v32@22 v32@26 v16@30 v16@32"},
      {K::ObjectArrayRecord, "ObjectArrayRecord", 12, 12, 0, "v32@2 v16@6 a@8:ObjectRecord#6"},
      {K::ValueFormatRecord, "ValueFormatRecord", 34, 34, 36,
       "v32@2 r@6:FormatPart1 r@10:FormatPart2 r@14:FormatPart3 r@18:FormatPart4 "
       "r@22:FormatPart5 r@26:FormatPart6 r@30:FormatPart7"},
      {K::FormatPart1, "FormatPart1", 18, 18, 0, "v32@2 v32@6 t@10 v32@14"},
      {K::FormatPart2, "FormatPart2", 112, 112, 0,
       "v32@2 v32@6 t@10 v16@14 t@16 v32@20 t@24 v32@28 t@32 v16@36 t@38 v16@42 t@44 v16@48 "
       "t@50 v32@54 t@58 v16@62 t@64 t@68 t@72 t@76 t@80 t@84 t@88 v32@92 t@96 x@100 t@104 "
       "t@108"},
      {K::FormatPart3, "FormatPart3", 16, 12, 0, "v32@4>2 v16@8>6"},
      {K::FormatPart4, "FormatPart4", 82, 82, 0,
       "v32@2 v16@6 t@8 v16@12 t@14 v16@18 t@20 v16@24 t@26 v16@30 t@32 v16@36 t@38 t@42 "
       "t@46 t@50 t@54 t@58 t@62 t@66 x@70 t@74 x@78"},
      {K::FormatPart5, "FormatPart5", 68, 68, 0,
       "v32@2 v16@6 t@8 v16@12 t@14 v16@18 t@20 v16@24 t@26 v16@30 t@32 t@36 t@40 t@44 t@48 "
       "t@52 t@56 t@60 t@64"},
      {K::FormatPart6, "FormatPart6", 20, 20, 0, "v32@2 v16@6 t@8 t@12 t@16"},
      {K::FormatPart7, "FormatPart7", 44, 44, 0,
       "v32@2 v32@6 t@10 v16@14 t@16 v16@20 t@22 v16@26 t@28 v16@32 t@34 v16@38 t@40"},
      {K::StringSetRecord, "StringSetRecord", 56, 56, 0,
       "t@2 t@6 v32@10 t@14 t@18 t@22 t@26 v16@30 t@32 t@36 t@40 t@44 t@48 v32@52"},
      {K::FontRecord, "FontRecord", 82, 114, 116,
       "v32@2 lf@6 v32@66>98 v32@70>102 t@74>106 v32@78>110"},
  };
  return layouts;
}

// Scans the table in order. A kind without a row records a test failure and still gets the first
// row, because a reference has to be returned. The caller then goes on with the InitRecord layout,
// so later failures in the same test may only follow from this one.
const KindLayout& LayoutOf(K kind) {
  for (const KindLayout& l : AllLayouts())
    if (l.kind == kind) return l;
  ADD_FAILURE() << "no layout for kind " << static_cast<int>(kind);
  return AllLayouts().front();
}

namespace {

enum class F { V16, V32, Text, TextOrNull, Rec, Arr, ValArr, None, Pick, DevMode, LogFont, Cell };

// The special words stand in the same string as kind names, so they have to be ruled out before
// KindNamed is called; it reports a failure for them.
struct PickCase {
  unsigned value;
  std::string what;  // a kind name, "shared", "pair" or "none"
};

// The host offset is at and the wide one wideAt; they differ only for a token with '>'. A count or
// a payload has a single offset that the checks use in both records, so the notation cannot
// describe one that moves.
struct FieldSpec {
  F f;
  unsigned at, wideAt;
  std::string kind;
  unsigned countAt = 0, countBits = 16, elementBits = 0;
  unsigned payloadAt = 0;
  std::vector<PickCase> cases;
};

// K::Count has no row in the table, so handing this fallback on to LayoutOf reports a second
// failure.
K KindNamed(const std::string& name) {
  for (const KindLayout& l : AllLayouts())
    if (name == l.name) return l.kind;
  ADD_FAILURE() << "unknown kind " << name;
  return K::Count;
}

// Splits at blanks, then each token at '@' into its form and its numbers. For
// a@18:ObjectListEntry#14/32 the head is a, at is 18, kind is ObjectListEntry, countAt is 14 and
// countBits becomes 32. The specs keep the order of the tokens, and fields are built, checked and
// searched in that order.
std::vector<FieldSpec> Parse(const char* text) {
  std::vector<FieldSpec> specs;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    FieldSpec s{};
    std::string head = token.substr(0, token.find('@'));
    std::string rest = token.substr(token.find('@') + 1);
    // The wide offset is cut off first so that the rest parses like a token without one: v32@66>98
    // gives wideAt 98 and leaves 66 for at.
    std::size_t wide = rest.find('>');
    if (wide != std::string::npos) {
      s.wideAt = std::stoul(rest.substr(wide + 1));
      rest = rest.substr(0, wide);
    }
    // std::stoul stops at the first character that is not a digit, so 74:AreaRecord#72 yields 74
    // without being split. The counts and case values below rely on this too. Text without leading
    // digits would make it throw.
    s.at = std::stoul(rest);
    if (wide == std::string::npos) s.wideAt = s.at;
    std::size_t colon = rest.find(':');
    std::size_t hash = rest.find('#');
    if (head == "v16") s.f = F::V16;
    else if (head == "v32") s.f = F::V32;
    else if (head == "t") s.f = F::Text;
    else if (head == "t0") s.f = F::TextOrNull;
    else if (head == "x") s.f = F::None;
    else if (head == "dm") s.f = F::DevMode;
    else if (head == "lf") s.f = F::LogFont;
    else if (head == "cell") s.f = F::Cell;
    else if (head == "r") {
      s.f = F::Rec;
      s.kind = rest.substr(colon + 1);
    } else if (head == "a") {
      s.f = F::Arr;
      // The name lies strictly between the colon and the hash. In 18:ObjectListEntry#14/32 they
      // are at 2 and 18, which leaves 18 - 2 - 1 = 15 characters.
      s.kind = rest.substr(colon + 1, hash - colon - 1);
      std::string count = rest.substr(hash + 1);
      s.countAt = std::stoul(count);
      if (count.find("/32") != std::string::npos) s.countBits = 32;
    } else if (head == "va16" || head == "va32") {
      s.f = F::ValArr;
      s.elementBits = head == "va16" ? 16 : 32;
      s.countAt = std::stoul(rest.substr(hash + 1));
    } else if (head == "pick") {
      s.f = F::Pick;
      // A pick has two colons. In pick@6:8:0=FontTextElement,1=FieldObjectData,2=none the selector
      // offset 6 is already in at. Here r starts with the 8 that becomes payloadAt, and the part
      // behind the second colon is cut at commas into values and words.
      std::string r = rest.substr(colon + 1);
      s.payloadAt = std::stoul(r);
      std::istringstream cases(r.substr(r.find(':') + 1));
      std::string c;
      while (std::getline(cases, c, ','))
        s.cases.push_back({static_cast<unsigned>(std::stoul(c)), c.substr(c.find('=') + 1)});
    } else {
      // The spec is still added after the failure. Its f is the value-initialised one, V16, at the
      // offset parsed above.
      ADD_FAILURE() << "bad layout token " << token;
    }
    specs.push_back(s);
  }
  return specs;
}

// Parses a kind once and then answers from the cache. Build and ExpectWideCopy hold the returned
// reference while their recursion adds other kinds. That works because std::map does not move its
// elements on insertion; a container that relocates them would leave the outer loops with dangling
// references.
const std::vector<FieldSpec>& SpecsOf(K kind) {
  static std::map<K, std::vector<FieldSpec>> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) it = cache.emplace(kind, Parse(LayoutOf(kind).fields)).first;
  return it->second;
}

// Texts, records and arrays are addresses and take four bytes like a V32. The 60 is the size of a
// LOGFONTA, 28 bytes of values and a 32-byte name. The wide form needs 28 + 64 = 92, which
// ExpectWideCopy supplies itself.
unsigned Width(const FieldSpec& s) {
  switch (s.f) {
    case F::V16: return 2;
    case F::LogFont: return 60;
    default: return 4;
  }
}

// A DEVMODEA of 124 bytes followed by driver bytes that must not be copied.
const unsigned char* MakeDevMode(Arena& arena, unsigned n) {
  unsigned char* d = arena.Bytes(124 + 16, 0xEE);
  // Zeroing only the first 124 bytes gives both names their terminator, since they are copied
  // without one, and leaves 0xEE in the 16 bytes behind, where a copy that runs on would pick it
  // up.
  std::memset(d, 0, 124);
  std::string device = "Printer#" + std::to_string(n), form = "Form#" + std::to_string(n);
  std::memcpy(d, device.c_str(), device.size());
  // The numbered values fill bytes 32 to 69 and 102 to 123 without a gap. ExpectDevMode compares
  // these two stretches as blocks, so a shifted or dropped field shows.
  for (unsigned at = 32; at < 44; at += 2) Put16(d, at, 0x300 + at + n);
  for (unsigned at = 44; at < 70; at += 2) Put16(d, at, 0x400 + at + n);
  std::memcpy(d + 70, form.c_str(), form.size());
  Put16(d, 102, 0x500 + n);
  for (unsigned at = 104; at < 124; at += 4) Put32(d, at, 0x60000 + at + n);
  return d;
}

}  // namespace

// Numbers the record, decides whether it may have nested records, then writes one field after
// another. A parent takes its number before its children, so a fresh builder with the same kind
// and depth numbers the tree the same way. A leaf is still a full-size record with values and
// texts, but its records are null and its record arrays empty.
const unsigned char* TreeBuilder::Build(K kind, unsigned depth) {
  kindsBuilt.insert(kind);
  const KindLayout& layout = LayoutOf(kind);
  const std::vector<FieldSpec>& specs = SpecsOf(kind);
  unsigned char* r = arena_.Record(layout.full);
  // Offsets that hold an array's count are collected first, because the count also has its own v16
  // or v32 token. In GridRowRecord a@8 comes before v32@20, so without this set the plain value
  // would overwrite the cell count just stored.
  std::set<unsigned> counts;
  for (const FieldSpec& s : specs)
    if (s.f == F::Arr || s.f == F::ValArr) counts.insert(s.countAt);
  unsigned n = ++counter_;
  std::string name = std::string(layout.name) + "@";
  auto text = [&](unsigned at) { return arena_.Text(name + std::to_string(at) + "#" + std::to_string(n)); };
  unsigned limit = 2;
  // ObjectRecord lists 11 cases and may be built in full 11 times, while SectionRecord, without a
  // choice, keeps the 2.
  for (const FieldSpec& s : specs)
    if (s.f == F::Pick) limit = static_cast<unsigned>(s.cases.size());
  bool deeper = depth < maxDepth_ && fullBuilds_[kind] < limit;
  // Counted before the children are built, so that records of the same kind further down already
  // see this one. Counting afterwards would let a kind that nests in itself, such as ObjectRecord,
  // expand past its limit on the way down.
  if (deeper) ++fullBuilds_[kind];
  for (const FieldSpec& s : specs) {
    switch (s.f) {
      case F::V16:
        // The offset sets the fields of one record apart and the number sets apart the same field
        // of different records: n = 3 at 16 gives 0x1000 + 48 + 16 = 0x1040.
        if (!counts.count(s.at)) Put16(r, s.at, 0x1000 + 16 * n + s.at);
        break;
      case F::V32:
        // The remainder keeps the top byte between 1 and 200, so the sum fits 32 bits and is never
        // zero. For n = 1 at 2 it is 0x02000207.
        if (!counts.count(s.at)) Put32(r, s.at, 0x01000000u * (1 + n % 200) + 0x100 * s.at + 7);
        break;
      case F::Text:
      case F::TextOrNull: PutPtr(r, s.at, text(s.at)); break;
      case F::None: PutPtr(r, s.at, Poison()); break;
      case F::Rec:
        PutPtr(r, s.at, deeper ? Build(KindNamed(s.kind), depth + 1) : nullptr);
        break;
      case F::Arr: {
        // Two elements near the root show that the conversion goes past the first one; a single
        // element further down keeps the tree from doubling at each level.
        unsigned count = !deeper ? 0 : depth < 2 ? 2 : 1;
        std::vector<const void*> elements;
        for (unsigned i = 0; i < count; ++i) elements.push_back(Build(KindNamed(s.kind), depth + 1));
        (s.countBits == 32 ? Put32 : Put16)(r, s.countAt, count);
        PutPtr(r, s.at, count ? arena_.Array(elements) : nullptr);
        break;
      }
      case F::ValArr: {
        // Value arrays nest nothing, so leaves get them as well. Three va16 elements are six bytes
        // holding n + 1 to n + 6.
        unsigned count = 3, bytes = s.elementBits / 8;
        unsigned char* values = arena_.Bytes(count * bytes);
        for (unsigned i = 0; i < count * bytes; ++i) values[i] = static_cast<unsigned char>(n + i + 1);
        Put16(r, s.countAt, count);
        PutPtr(r, s.at, values);
        break;
      }
      case F::Pick: {
        // Only the cases whose payload can be built at this depth take part.
        std::vector<const PickCase*> usable;
        for (const PickCase& c : s.cases)
          if (deeper || c.what == "none" || c.what == "shared" || c.what == "pair") usable.push_back(&c);
        // Full builds and leaves count their turns separately, as ObjectRecord@22+ and
        // ObjectRecord@22-. With one shared counter leaves would use up turns, and a case with a
        // nested payload might not come up within the limited number of full builds.
        unsigned& turn = turn_[name + std::to_string(s.at) + (deeper ? "+" : "-")];
        // The remainder needs at least one usable case. In a leaf only none, shared and pair
        // qualify, so a pick in the table has to list one of them; ElementEntry has 2=none.
        const PickCase& c = *usable[turn++ % usable.size()];
        Put16(r, s.at, c.value);
        if (c.what == "none") {
          PutPtr(r, s.payloadAt, Poison());
        } else if (c.what == "shared") {
          PutPtr(r, s.payloadAt, text(s.payloadAt));
        } else if (c.what == "pair") {
          unsigned char* pair = arena_.Bytes(8);
          Put32(pair, 0, 0xA0000 + n);
          Put32(pair, 4, 0xB0000 + n);
          PutPtr(r, s.payloadAt, pair);
        } else {
          PutPtr(r, s.payloadAt, Build(KindNamed(c.what), depth + 1));
        }
        break;
      }
      case F::DevMode: PutPtr(r, s.at, MakeDevMode(arena_, n)); break;
      case F::LogFont: {
        for (unsigned i = 0; i < 28; ++i) r[s.at + i] = static_cast<unsigned char>(0x40 + i + n);
        std::string face = "Face#" + std::to_string(n);
        std::memcpy(r + s.at + 28, face.c_str(), face.size());
        break;
      }
      case F::Cell: break;  // after the object at 14, below
    }
  }
  // 38 and 42 of a GridObjectData travel together: a leaf without the object has no 38.
  if (kind == K::GridObjectData && !GetPtr(r, 42)) Put32(r, 38, 0);
  if (kind == K::GridCellRecord) {
    // The cell holds a text when its object is of type 2; else a value.
    const void* object = GetPtr(r, 14);
    // The value branch also serves objects of type 0. CellIsText would take such a cell for a text
    // if the FieldRecord held 10 or 11 at 16, but Build stores 0x1000 + 16 * n + 16 there, a
    // multiple of 16, so builder and checker agree.
    if (object && Get16(object, 22) == 2)
      PutPtr(r, 18, text(18));
    else
      Put32(r, 18, 0xCE110000u + n);
  }
  return r;
}

namespace {

// Tells from the host tree alone whether 18 holds a text address. For type 0 it goes from the
// object's payload at 24 to the FieldRecord at 14 and reads the 16-bit value at 16. A null on the
// way means no text, which happens with a leaf FieldObjectData.
bool CellIsText(const void* cell) {
  const void* object = GetPtr(cell, 14);
  if (!object) return false;
  unsigned type = Get16(object, 22);
  if (type == 2) return true;
  if (type != 0) return false;
  const void* fieldObject = GetPtr(object, 24);
  const void* field = fieldObject ? GetPtr(fieldObject, 14) : nullptr;
  return field && (Get16(field, 16) == 10 || Get16(field, 16) == 11);
}

// Each 32-character name grows from 32 to 64 bytes and moves everything behind it: host 32 lands
// at 64, the form name goes from 70 to 102, and host 102 lands at 166. Those last 22 bytes end at
// 188, and the remaining 32 of the 220 have no host counterpart and must be zero.
void ExpectDevMode(const unsigned char* host, const unsigned char* wide, const std::string& path) {
  ASSERT_NE(wide, nullptr) << path;
  EXPECT_EQ(BlockSize(wide), 220u) << path;
  std::wstring device(reinterpret_cast<const wchar_t*>(wide), wcsnlen(reinterpret_cast<const wchar_t*>(wide), 32));
  EXPECT_EQ(device, Widen(std::string(reinterpret_cast<const char*>(host), strnlen(reinterpret_cast<const char*>(host), 32)))) << path;
  EXPECT_EQ(std::memcmp(wide + 64, host + 32, 38), 0) << path << " dmSpecVersion..dmCollate";
  const auto* form = reinterpret_cast<const wchar_t*>(wide + 102);
  EXPECT_EQ(std::wstring(form, wcsnlen(form, 32)),
            Widen(std::string(reinterpret_cast<const char*>(host + 70), strnlen(reinterpret_cast<const char*>(host + 70), 32))))
      << path;
  EXPECT_EQ(std::memcmp(wide + 166, host + 102, 22), 0) << path << " dmLogPixels..";
  for (unsigned i = 188; i < 220; ++i) EXPECT_EQ(wide[i], 0) << path << " byte " << i;
}

}  // namespace

// Follows the host tree, so a part that is absent or extra in the copy is found where the host has
// or lacks it. A failed ASSERT leaves only the current call: the rest of that record is skipped
// and the caller goes on with its next field. The path grows with each level, for example
// /SectionRecord@14[0]/ObjectRecord.
void ExpectWideCopy(K kind, const void* hostRecord, const void* wideRecord, const std::string& outer) {
  const KindLayout& layout = LayoutOf(kind);
  std::string path = outer + "/" + layout.name;
  if (!hostRecord) {
    EXPECT_EQ(wideRecord, nullptr) << path;
    return;
  }
  ASSERT_NE(wideRecord, nullptr) << path;
  const auto* host = static_cast<const unsigned char*>(hostRecord);
  const auto* wide = static_cast<const unsigned char*>(wideRecord);
  // A back reference lies outside the stated size: ObjectLayoutRecord has a structSize of 100 and
  // the reference at 100, so its block is 104 bytes.
  unsigned allocation = layout.backref ? layout.backref + 4 : layout.wide;
  ASSERT_EQ(BlockSize(wide), allocation) << path;
  std::vector<bool> covered(allocation, false);
  auto cover = [&](unsigned at, unsigned n) {
    for (unsigned i = at; i < at + n && i < allocation; ++i) covered[i] = true;
  };
  cover(0, 2);
  // An InitRecord repeats the host's own size. Other kinds state the wide size, as with
  // FormatPart3, where 16 becomes 12.
  unsigned expectedSize = kind == K::InitRecord ? Get16(host, 0) : layout.wide;
  EXPECT_EQ(Get16(wide, 0), expectedSize) << path << " structSize";
  if (layout.backref) {
    EXPECT_EQ(GetPtr(wide, layout.backref), host) << path << " backReference";
    cover(layout.backref, 4);
  }
  for (const FieldSpec& s : SpecsOf(kind)) {
    std::string at = path + "@" + std::to_string(s.at);
    cover(s.wideAt, s.f == F::LogFont ? 92 : Width(s));
    switch (s.f) {
      case F::V16: EXPECT_EQ(Get16(wide, s.wideAt), Get16(host, s.at)) << at; break;
      case F::V32: EXPECT_EQ(Get32(wide, s.wideAt), Get32(host, s.at)) << at; break;
      case F::Text:
      case F::TextOrNull: {
        auto* t = static_cast<const char*>(GetPtr(host, s.at));
        if (!t || (s.f == F::TextOrNull && !*t))
          EXPECT_EQ(GetPtr(wide, s.wideAt), nullptr) << at;
        else
          EXPECT_EQ(WideAt(wide, s.wideAt), Widen(t)) << at;
        break;
      }
      case F::None: EXPECT_EQ(Get32(wide, s.wideAt), 0u) << at; break;
      case F::Rec:
        ExpectWideCopy(KindNamed(s.kind), GetPtr(host, s.at), GetPtr(wide, s.wideAt), at);
        break;
      case F::Arr: {
        // The count comes from the host, so a copy with too few elements cannot pass by stating a
        // smaller count. The wide count is compared through its own v16 or v32 token.
        unsigned count = s.countBits == 32 ? Get32(host, s.countAt) : Get16(host, s.countAt);
        const void* hostArray = GetPtr(host, s.at);
        const void* wideArray = GetPtr(wide, s.wideAt);
        if (!count || !hostArray) {
          EXPECT_EQ(wideArray, nullptr) << at;
          break;
        }
        ASSERT_NE(wideArray, nullptr) << at;
        EXPECT_EQ(BlockSize(wideArray), 4 * count) << at;
        for (unsigned i = 0; i < count; ++i)
          ExpectWideCopy(KindNamed(s.kind), GetPtr(hostArray, 4 * i), GetPtr(wideArray, 4 * i),
                         at + "[" + std::to_string(i) + "]");
        break;
      }
      case F::ValArr: {
        unsigned bytes = Get16(host, s.countAt) * s.elementBits / 8;
        const void* copy = GetPtr(wide, s.wideAt);
        ASSERT_NE(copy, nullptr) << at;
        EXPECT_NE(copy, GetPtr(host, s.at)) << at << " is a copy";
        EXPECT_EQ(BlockSize(copy), bytes) << at;
        EXPECT_EQ(std::memcmp(copy, GetPtr(host, s.at), bytes), 0) << at;
        break;
      }
      case F::Pick: {
        // Width has marked four bytes from the selector, and two of them already belong to the
        // payload. This marks the payload in full: for AreaRecord 6 to 9, then 8 to 11.
        cover(s.payloadAt, 4);
        unsigned value = Get16(host, s.at);
        EXPECT_EQ(Get16(wide, s.at), value) << at;
        const PickCase* chosen = nullptr;
        for (const PickCase& c : s.cases)
          if (c.value == value) chosen = &c;
        ASSERT_NE(chosen, nullptr) << at;
        std::string payload = path + "@" + std::to_string(s.payloadAt);
        const void* h = GetPtr(host, s.payloadAt);
        const void* w = GetPtr(wide, s.payloadAt);
        // The three words differ in ownership: none leaves a null, shared passes the host's own
        // address on, and pair must be a separate block of eight bytes.
        if (chosen->what == "none") {
          EXPECT_EQ(w, nullptr) << payload;
        } else if (chosen->what == "shared") {
          EXPECT_EQ(w, h) << payload;
        } else if (chosen->what == "pair") {
          ASSERT_NE(w, nullptr) << payload;
          EXPECT_NE(w, h) << payload << " is an owned copy";
          EXPECT_EQ(BlockSize(w), 8u) << payload;
          EXPECT_EQ(std::memcmp(w, h, 8), 0) << payload;
        } else {
          ExpectWideCopy(KindNamed(chosen->what), h, w, payload);
        }
        break;
      }
      case F::DevMode:
        ExpectDevMode(static_cast<const unsigned char*>(GetPtr(host, s.at)),
                      static_cast<const unsigned char*>(GetPtr(wide, s.wideAt)), at);
        break;
      case F::LogFont: {
        EXPECT_EQ(std::memcmp(wide + s.wideAt, host + s.at, 28), 0) << at;
        const auto* face = reinterpret_cast<const wchar_t*>(wide + s.wideAt + 28);
        EXPECT_EQ(std::wstring(face, wcsnlen(face, 32)),
                  Widen(std::string(reinterpret_cast<const char*>(host + s.at + 28),
                                    strnlen(reinterpret_cast<const char*>(host + s.at + 28), 32))))
            << at;
        break;
      }
      case F::Cell:
        // A text is converted, a cell with an object of type 0 passes its 32 bits unchanged, and
        // with another type or no object the field must be zero. Build stores 0xCE110000 + n in
        // that last case too, so a value copied without a look at the object is caught.
        if (CellIsText(host))
          EXPECT_EQ(WideAt(wide, s.wideAt), Widen(static_cast<const char*>(GetPtr(host, s.at)))) << at;
        else if (GetPtr(host, 14) && Get16(GetPtr(host, 14), 22) == 0)
          EXPECT_EQ(Get32(wide, s.wideAt), Get32(host, s.at)) << at;
        else
          EXPECT_EQ(Get32(wide, s.wideAt), 0u) << at;
        break;
    }
  }
  // Catches stray writes and host bytes copied along with a block. FormatPart3 has its wide fields
  // at 2 and 6, so bytes 8 to 11 of its 12 must be zero.
  for (unsigned i = 0; i < allocation; ++i)
    if (!covered[i]) EXPECT_EQ(wide[i], 0) << path << " byte " << i << " is not carried";
}

// Works on the wide tree alone and takes counts and selectors from the copy. Payloads that are
// shared or a pair are passed over, because they are not wide records. If the starting record is
// itself of the wanted kind, it is the answer.
const void* FindWide(K want, K kind, const void* wide) {
  if (!wide) return nullptr;
  if (kind == want) return wide;
  for (const FieldSpec& s : SpecsOf(kind)) {
    const void* found = nullptr;
    if (s.f == F::Rec) {
      found = FindWide(want, KindNamed(s.kind), GetPtr(wide, s.wideAt));
    } else if (s.f == F::Arr) {
      const void* array = GetPtr(wide, s.wideAt);
      unsigned count = s.countBits == 32 ? Get32(wide, s.countAt) : Get16(wide, s.countAt);
      for (unsigned i = 0; array && i < count && !found; ++i)
        found = FindWide(want, KindNamed(s.kind), GetPtr(array, 4 * i));
    } else if (s.f == F::Pick) {
      for (const PickCase& c : s.cases)
        if (c.value == Get16(wide, s.at) && c.what != "none" && c.what != "shared" && c.what != "pair")
          found = FindWide(want, KindNamed(c.what), GetPtr(wide, s.payloadAt));
    }
    if (found) return found;
  }
  return nullptr;
}

}  // namespace hosttest
