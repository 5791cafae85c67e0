// Reading the fixed-width text fields of tar, cpio and ar headers.
//
// Every read stays inside its field: a header is outside input, and a field that fills its whole
// width with digits (or holds no terminator at all) must neither run into the next field nor
// past the end of the header.
#pragma once

#include <cstdint>
#include <string>

namespace header {

// The number in the width bytes at field, read the way strtol reads it: leading white space is
// skipped, an optional sign taken, then digits of radix (2 to 10, or 16) up to the first other
// byte or the end of the field. No digits read as 0. A magnitude too large for 62 bits is
// held at 2^62, which no caller accepts as a size.
int64_t Number(const unsigned char* field, int width, int radix);

// A numeric tar field: octal as Number reads it, or base 256 when the first byte has its top bit
// set (GNU and bsdtar write numbers too large for the octal digits that way): the field's bits
// after that top bit as a big-endian two's-complement number, so that 0xFF... is negative. A
// magnitude beyond 2^62 is held at 2^62.
int64_t TarNumber(const unsigned char* field, int width);

// The bytes of a field up to its first NUL, at most width of them.
std::string Text(const unsigned char* field, int width);

// The name held by a record of its own (a GNU long name, a cpio name, a BSD ar name): the bytes
// before the first NUL. Only NULs may follow it: a NUL inside a name would cut it short at the
// system's door (so "..\0x" would pass the name checks and then open ".."), so a non-NUL byte
// after one is a damaged header: throws CKelpaException ErrHeaderRead "can't read tar header".
std::string NameText(const char* data, size_t size);

// True when text holds a NUL byte, which no name or link target may.
inline bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// strncpy into out: the bytes of the field up to its first NUL, the rest of the width bytes of
// out filled with zeros.
void CopyPadded(char* out, const unsigned char* field, int width);

// The largest data size an entry holds: far beyond any file (2^62 bytes), and small enough that
// the size with its padding and any offset into it stays inside a signed 64-bit count.
inline constexpr uint64_t MaxEntrySize = uint64_t{1} << 62;

// A data size as an entry holds it. A negative size, or one beyond MaxEntrySize, cannot be held
// without losing the archive's place, so it is a header that cannot be read: throws
// CKelpaException ErrHeaderRead "can't read tar header".
uint64_t EntrySize(int64_t value);
uint64_t EntrySize(uint64_t value);

}  // namespace header
