// Wide copies of host records: one converter and one releaser that walk the catalogue.
//
// A conversion reads the host record normalised to its kind's full size, allocates the wide
// copy from the record allocator (structSize set, everything else zero, the backReference filled
// with the host's address), fills it field by field, and fails as a whole: on any failure what was
// built is released and the answer is null. Host records are never written or released.
#pragma once

#include <windows.h>

#include <cstddef>

#include "ansi/record_catalogue.h"

namespace ansi {

// The record to read for a host record of a kind whose full size is fullSize: null for null, the
// host record itself when its structSize is at least fullSize (bytes beyond are never read),
// otherwise scratch (fullSize bytes) holding the host's structSize bytes, zeros up to fullSize
// and fullSize as its structSize.
const void* NormaliseRecord(std::size_t fullSize, const void* host, void* scratch);

// The owned wide copy of a host record of the kind, or null (for a null host record, or when
// the conversion fails). interfaceLevel decides the two level-dependent fields; gridObject is
// the host GridObjectData a GridRecord belongs to (ignored for the other kinds).
void* ConvertRecord(RecordKind kind, const void* host, DWORD interfaceLevel,
                    const void* gridObject = nullptr);

// Releases a wide copy and everything its conversion allocated; null does nothing. Shared
// addresses and the backReference are left alone.
void ReleaseRecord(RecordKind kind, void* wide);

// Nested host records deeper than this, or a host record that contains itself, fail the
// conversion instead of exhausting the stack.
constexpr unsigned kMaxRecordDepth = 200;

}  // namespace ansi
