// The host record layouts as the interface documents them, in a compact notation of their own
// (independent of the adapter's tables), with a builder of host record trees that fills every
// field with a distinct value or text and a checker that compares a wide copy with its host
// record byte for byte.
//
// Notation, one token per field, host offsets in bytes:
//   v16@O v32@O        value            t@O    text           t0@O  text, empty -> null
//   r@O:Kind           record           x@O    not carried (the host puts a bad address there)
//   a@O:Kind#C         array, 16-bit count at C (#C/32: 32-bit count)
//   va16@O#C va32@O#C  value array, 16-bit count at C
//   pick@S:O:v=Kind,v=shared,v=pair,v=none   payload at O chosen by the 16-bit value at S
//   dm@O lf@O cell@O   DEVMODEA, embedded LOGFONTA, grid cell value
//   ...>W              the field sits at W in the wide copy
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ansi/record_catalogue.h"
#include "host_records.h"

namespace hosttest {

struct KindLayout {
  ansi::RecordKind kind;
  const char* name;
  unsigned full;      // host size
  unsigned wide;      // wide structSize
  unsigned backref;   // 0: none
  const char* fields;
};

const std::vector<KindLayout>& AllLayouts();
const KindLayout& LayoutOf(ansi::RecordKind kind);

// Builds full-size host records with every field set: nested records to maxDepth, arrays of two
// elements near the top and one below. Payload choices go round the listed cases. To keep a deep
// tree small, each kind is built with its nested records only as often as it has payload cases
// (twice for kinds without a choice); later records of that kind are leaves.
class TreeBuilder {
 public:
  TreeBuilder(Arena& arena, unsigned maxDepth) : arena_(arena), maxDepth_(maxDepth) {}
  const unsigned char* Build(ansi::RecordKind kind, unsigned depth = 0);
  std::set<ansi::RecordKind> kindsBuilt;

 private:
  Arena& arena_;
  unsigned maxDepth_;
  unsigned counter_ = 0;
  std::map<std::string, unsigned> turn_;
  std::map<ansi::RecordKind, unsigned> fullBuilds_;
};

// Compares a wide copy with its full-size host record: every field where the layout puts it
// (texts as UTF-16, nested records and arrays recursively, counts, the backReference), the
// structSize, every other byte zero and the block exactly as large as the wide record.
void ExpectWideCopy(ansi::RecordKind kind, const void* host, const void* wide,
                    const std::string& path = "");

// The first wide record of kind want in the wide tree below wide (of kind kind), depth first in
// layout order; null when there is none.
const void* FindWide(ansi::RecordKind want, ansi::RecordKind kind, const void* wide);

}  // namespace hosttest
