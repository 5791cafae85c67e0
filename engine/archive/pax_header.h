// The POSIX pax extended header that carries an entry's UTF-8 name.
//
// A ustar name field holds bytes with no code page attached: readers show them in their own
// locale, so a UTF-8 name comes out garbled on a machine that reads it as something else. A pax
// extended header (typeflag 'x') placed before the entry's own header says the name's
// characters outright: its data is records of the form "<length> <key>=<value>\n", values in
// UTF-8, and GNU tar, bsdtar and the common Windows archivers take its "path" in place of the
// header's name. Readers without pax see it as a small file of its own.
//
// Reading takes every record of such a header: typeflag 'x' applies its records to the next
// entry, 'g' to every entry after it until overridden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/archive/entry_header.h"

namespace pax {


inline constexpr char TypeFlag = 'x';
inline constexpr const char* NamePrefix = "PaxHeader/";

// True when name has a byte above 0x7F, the names a pax path record is written for.
bool NeedsPathRecord(const std::string& name);

// The record "<length> <key>=<value>\n", where length is the decimal length of the whole record,
// its own digits included.
std::string RecordText(const std::string& key, const std::string& value);

// The record "<length> path=<name>\n".
std::string PathRecord(const std::string& name);

// A time as a record's value: whole seconds, and a fraction only where there is one, without
// trailing zeros ("1700000000", "-5.25" for seconds -6 and nanoseconds 750000000, which
// ParseTime reads back).
std::string TimeValue(const EntryTime& time);

// The name of the extended header's own block: NamePrefix and name, cut where a UTF-8 character
// ends so that it fits the 99 bytes that a header's name field keeps.
std::string HeaderName(const std::string& name);

// ---- reading ----


// The largest extended header read. Real headers hold a few names and numbers (a sparse map of
// the 0.0 and 0.1 forms can be longer, still far below this); a claim beyond it is a damaged
// header, refused before anything is allocated for it.
inline constexpr uint32_t MaxHeaderSize = 1024 * 1024;

struct Record {
  std::string key;
  std::string value;
};

// The records of a header's data, in order. Bytes after the last record are allowed only as
// NUL padding. Throws CKelpaException ErrHeaderRead "can't read tar header" for a record whose
// length is missing, not decimal, shorter than its own text, past the data, or whose text does
// not end in a newline or holds no "=" after a non-empty key.
std::vector<Record> ParseRecords(const char* data, size_t size);

// A decimal number of a size, uid or gid value: digits only. False for anything else or a value
// beyond 2^63.
bool ParseUnsigned(const std::string& value, uint64_t& out);

// A time value: an optional '-', digits, optionally a '.' and more digits (the fraction, kept to
// nanoseconds; digits past the ninth are dropped). "-5.25" is seconds -6 and nanoseconds
// 750000000. False for anything else, or seconds beyond 2^62 either way.
bool ParseTime(const std::string& value, EntryTime& out);

// The attributes that apply to one entry: the entry's own records over the global ones. The two
// are layers, looked up one over the other, never copied into one map: an archive may hold tens
// of thousands of global attributes and as many entries, and a copy per entry would make the
// walk's time the product of the two. An empty value removes a key (the header's own field, or
// the global value under it, no longer applies). The GNU.sparse.offset and GNU.sparse.numbytes
// records of the oldest sparse form repeat, so their values are kept in order beside the map.
class CAttributes {
public:
  CAttributes() = default;
  // An entry's layer over the global one, which must outlive it.
  explicit CAttributes(const CAttributes* global) : under_(global) {}

  // Takes the records of one header in order. Throws ErrHeaderRead for a repeated sparse
  // offset or length that is not a number.
  void apply(const std::vector<Record>& records);
  // The value of key, this layer's or the one under it; null when neither sets it, or when it
  // was removed.
  const std::string* find(const std::string& key) const;
  // The repeated sparse offsets and lengths, this layer's or, when it has none, the one under it.
  const std::vector<uint64_t>& sparseOffsets() const;
  const std::vector<uint64_t>& sparseLengths() const;
  // True when neither layer holds anything.
  bool empty() const;

private:
  std::map<std::string, std::string> values_;   // an empty value: removed here
  std::vector<uint64_t> sparseOffsets_;
  std::vector<uint64_t> sparseLengths_;
  const CAttributes* under_ = nullptr;
};

}  // namespace pax
