// pax extended headers: the data of a tar entry of type 'x' (applies to the next entry) or 'g'
// (applies to every entry after it until overridden), a sequence of records
// "LEN key=value\n", where LEN is the decimal length of the whole record, its own digits and the
// newline included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pax {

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

// A time value: an optional '-', digits, optionally a '.' and more digits (the fraction, which is
// dropped). False for anything else.
bool ParseTime(const std::string& value, int64_t& out);

// The attributes that apply to one entry: the global ones with the entry's own over them. An
// empty value removes a key (the header's own field applies again). The GNU.sparse.offset and
// GNU.sparse.numbytes records of the oldest sparse form repeat, so their values are kept in
// order beside the map.
struct CAttributes {
  std::map<std::string, std::string> values;
  std::vector<uint64_t> sparseOffsets;
  std::vector<uint64_t> sparseLengths;

  // Takes the records of one header in order. Throws ErrHeaderRead for a repeated sparse
  // offset or length that is not a number.
  void apply(const std::vector<Record>& records);
  // The value of key, or null when it is not set.
  const std::string* find(const std::string& key) const;
  bool empty() const { return values.empty() && sparseOffsets.empty() && sparseLengths.empty(); }
};

}  // namespace pax
