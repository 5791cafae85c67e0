// What the catalogue's hooks see of the converter (record_conversion.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "ansi/record_catalogue.h"

namespace ansi {

// Where a conversion stands: the adapter's level, the context of grid records, and the chain of
// host records being converted (to refuse a record that contains itself).
struct Walk {
  DWORD interfaceLevel = 0;
  const void* gridObject = nullptr;  // GridRecord: its host GridObjectData
  std::uint16_t gridB = 0;           // GridRowRecord: B of its GridRecord
  std::uint32_t rowIndex = 0;        // GridRowRecord: its index in the GridRecord
  const void* host = nullptr;
  RecordKind kind = RecordKind::Count;
  const Walk* parent = nullptr;
  unsigned depth = 0;
};

// One field of one record being converted.
struct FieldCall {
  const unsigned char* host;  // the normalised host record
  unsigned hostSize;          // structSize as the host passed it
  unsigned char* wide;        // the wide copy being filled
  const FieldRule& rule;
  const Walk& walk;           // the record's own walk
};

inline std::uint32_t ReadField(const void* record, unsigned offset, unsigned bits) {
  const auto* p = static_cast<const unsigned char*>(record) + offset;
  if (bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void WriteField(void* record, unsigned offset, unsigned bits, std::uint32_t value) {
  auto* p = static_cast<unsigned char*>(record) + offset;
  if (bits == 16) {
    auto v = static_cast<std::uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

inline void* ReadPointer(const void* record, unsigned offset) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(ReadField(record, offset, 32)));
}

inline void WritePointer(void* record, unsigned offset, const void* pointer) {
  WriteField(record, offset, 32, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

// The text-value rule: a FieldRecord whose value type is 10 or 11 holds texts, and so do the
// values given for it (the value of callback slot 62, a grid cell of an object showing it). False
// for null.
inline bool HoldsTexts(const void* fieldRecord) {
  if (!fieldRecord) return false;
  std::uint32_t type = ReadField(fieldRecord, kFieldValueTypeAt, 16);
  return type == 10 || type == 11;
}

// The address in the host's pointer field at offset, or null when the host record ends before
// the field does (its missing bytes would make a garbage address).
const void* HostPointer(const FieldCall& call, unsigned offset);

// The wide copy of a record nested in call's record; null for null or on failure (*failed set).
void* ConvertNested(RecordKind kind, const void* host, const Walk& parent, bool* failed);

// An array of count host record addresses at hostArray as an owned array of wide copies of the
// kind, stored in the wide field of call's rule. With gridRows, element i is converted with the
// walk's GridObjectData, the B at wide offset 8 and i. A null host element fails unless the rule
// lets it stay null. False on failure.
bool ConvertArray(const FieldCall& call, RecordKind kind, const void* hostArray,
                  std::uint32_t count, bool gridRows);

// Releases an owned array of count wide copies of the kind.
void ReleaseArray(RecordKind kind, void* array, std::uint32_t count);

}  // namespace ansi
