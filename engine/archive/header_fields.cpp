// Numbers and texts read inside the fixed-width fields of tar, cpio and ar headers.
#include "engine/archive/header_fields.h"

#include <cstring>

#include "engine/common/kelpa_exception.h"

namespace header {

namespace {

// strtol's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

constexpr uint64_t MagnitudeCap = uint64_t{1} << 62;

}  // namespace

int64_t Number(const unsigned char* field, int width, int radix) {
  int i = 0;
  while (i < width && IsSpace(field[i])) ++i;
  bool negative = false;
  if (i < width && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  uint64_t magnitude = 0;
  for (; i < width; ++i) {
    int digit = DigitValue(field[i]);
    if (digit >= radix) break;
    magnitude = magnitude * radix + digit;
    if (magnitude >= MagnitudeCap) magnitude = MagnitudeCap;
  }
  int64_t value = static_cast<int64_t>(magnitude);
  return negative ? -value : value;
}

int64_t TarNumber(const unsigned char* field, int width) {
  if (width <= 0 || !(field[0] & 0x80)) return Number(field, width, 8);
  // The bit after the marker is the sign; the value is read as its magnitude so that the cap
  // applies to both signs alike.
  bool negative = (field[0] & 0x40) != 0;
  uint64_t magnitude = 0;
  for (int i = 0; i < width; ++i) {
    unsigned char byte = i == 0 ? (field[0] & 0x3F) : field[i];
    if (negative) byte = static_cast<unsigned char>(~byte & (i == 0 ? 0x3F : 0xFF));
    if (magnitude >= MagnitudeCap >> 8) {
      magnitude = MagnitudeCap;
      continue;
    }
    magnitude = (magnitude << 8) | byte;
  }
  if (magnitude > MagnitudeCap) magnitude = MagnitudeCap;
  // Two's complement: the complement of the bits is one less than the magnitude.
  if (negative) return -static_cast<int64_t>(magnitude >= MagnitudeCap ? MagnitudeCap : magnitude + 1);
  return static_cast<int64_t>(magnitude);
}

std::string Text(const unsigned char* field, int width) {
  const void* nul = std::memchr(field, 0, width);
  size_t length = nul ? static_cast<const unsigned char*>(nul) - field : width;
  return std::string(reinterpret_cast<const char*>(field), length);
}

std::string NameText(const char* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  if (!nul) return std::string(data, size);
  const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - data);
  for (size_t i = length; i < size; ++i) {
    if (data[i] != 0) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  }
  return std::string(data, length);
}

void CopyPadded(char* out, const unsigned char* field, int width) {
  int i = 0;
  for (; i < width && field[i] != 0; ++i) out[i] = static_cast<char>(field[i]);
  for (; i < width; ++i) out[i] = 0;
}

uint64_t EntrySize(int64_t value) {
  if (value < 0) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  return EntrySize(static_cast<uint64_t>(value));
}

uint64_t EntrySize(uint64_t value) {
  // Number and TarNumber hold a larger magnitude at exactly MaxEntrySize: that is no size read.
  if (value >= MaxEntrySize) throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  return value;
}

}  // namespace header
