// KPEA2WFormatOptions and KPEW2AFormatOptions: the plug-in's FormatOptions between the ANSI and
// the wide form, for hosts that keep their options in the other form. Both convert with the
// system ANSI code page (not the adapter's), use no adapter state, and make records that
// KPEFreeFormatOptions releases: a flat record is one block, a pointer-form record owns its text.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "boundary/entry_barrier.h"
#include "boundary/record_allocator.h"
#include "kpe.h"

namespace {

constexpr std::size_t kHeader = KPE_FORMAT_OPTIONS_HEADER;
constexpr std::size_t kLargestFlat = 0xFFFF;  // flatSize and structSize are 16-bit

// A private copy of the source header (and of a flat record's text), and where its text is.
struct Source {
  FormatOptions* copy = nullptr;  // records::Allocate'd
  bool flat = false;
  const unsigned char* text = nullptr;  // null: no text
  std::size_t textRoom = 0;             // bytes the text may take (flat form), 0: unbounded
  ~Source() { records::Release(copy); }
};

// Checks and copies the source; KPE_OK, or the answer to give.
LONG ReadSource(const FormatOptions* source, Source& s) {
  if (IsBadReadPtr(source, 2) || IsBadWritePtr(const_cast<FormatOptions*>(source), 2))
    return KPE_INVALID_ARGUMENT;
  // Below 12 bytes the record holds no file path (nor the flatSize the copy needs).
  if (source->structSize < kHeader) return KPE_INVALID_ARGUMENT;
  std::size_t size = source->flatSize ? source->flatSize : kHeader;
  if (size < kHeader) return KPE_INVALID_ARGUMENT;
  s.copy = static_cast<FormatOptions*>(records::Allocate(size));
  if (!s.copy) return KPE_NO_MEMORY;
  std::memcpy(s.copy, source, size);
  s.copy->structSize = kHeader;
  s.flat = source->flatSize != 0;
  if (!s.flat) {
    s.text = reinterpret_cast<const unsigned char*>(s.copy->filePath);
  } else if (s.copy->filePathOffset != 0) {
    // The text lies inside the flat record, and is read no further than its end.
    if (s.copy->filePathOffset < kHeader || s.copy->filePathOffset >= size)
      return KPE_INVALID_ARGUMENT;
    s.text = reinterpret_cast<const unsigned char*>(s.copy) + s.copy->filePathOffset;
    s.textRoom = size - s.copy->filePathOffset;
  }
  return KPE_OK;
}

// The new record: a flat block of kHeader + textBytes, or a 12-byte record with a separate text
// block of textBytes (none when textBytes is 0). Null when memory runs out.
FormatOptions* MakeRecord(const Source& s, std::size_t textBytes, unsigned char** text) {
  *text = nullptr;
  if (s.flat) {
    auto* record = static_cast<FormatOptions*>(records::Allocate(kHeader + textBytes));
    if (!record) return nullptr;
    record->structSize = record->flatSize = static_cast<WORD>(kHeader + textBytes);
    record->filePathOffset = textBytes ? kHeader : 0;
    if (textBytes) *text = reinterpret_cast<unsigned char*>(record) + kHeader;
    record->compressFile = s.copy->compressFile;
    return record;
  }
  auto* record = static_cast<FormatOptions*>(records::Allocate(kHeader));
  if (!record) return nullptr;
  record->structSize = kHeader;
  record->flatSize = 0;
  record->compressFile = s.copy->compressFile;
  if (textBytes) {
    *text = static_cast<unsigned char*>(records::Allocate(textBytes));
    if (!*text) {
      records::Release(record);
      return nullptr;
    }
    record->filePathA = reinterpret_cast<const char*>(*text);
  }
  return record;
}

LONG AnsiToWideOptions(const FormatOptions* source, FormatOptions** out) {
  if (!out) return KPE_INVALID_ARGUMENT;
  *out = nullptr;
  if (!source) return KPE_OK;
  Source s;
  LONG r = ReadSource(source, s);
  if (r != KPE_OK) return r;
  const char* text = reinterpret_cast<const char*>(s.text);
  std::size_t length = text ? (s.textRoom ? strnlen(text, s.textRoom) : std::strlen(text)) : 0;
  std::size_t m = text ? length + 1 : 0;  // with the terminator
  if (s.flat && kHeader + 2 * m > kLargestFlat) return KPE_INVALID_ARGUMENT;
  unsigned char* block;
  FormatOptions* record = MakeRecord(s, 2 * m, &block);
  if (!record) return KPE_NO_MEMORY;
  if (length > 0) {
    // A byte never makes more than one UTF-16 unit, so m units always hold the text.
    int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length),
                                    reinterpret_cast<wchar_t*>(block), static_cast<int>(m));
    if (units <= 0) {
      if (!s.flat) records::Release(block);
      records::Release(record);
      return KPE_NO_MEMORY;
    }
  }
  *out = record;
  return KPE_OK;
}

LONG WideToAnsiOptions(const FormatOptions* source, FormatOptions** out) {
  if (!out) return KPE_INVALID_ARGUMENT;
  *out = nullptr;
  if (!source) return KPE_OK;
  Source s;
  LONG r = ReadSource(source, s);
  if (r != KPE_OK) return r;
  // The flat record's text may start at any byte; it is copied out before it is measured.
  const wchar_t* text = nullptr;
  wchar_t* aligned = nullptr;
  std::size_t length = 0;
  if (s.text && s.flat) {
    std::size_t room = s.textRoom / 2;
    aligned = static_cast<wchar_t*>(records::Allocate(2 * (room + 1)));
    if (!aligned) return KPE_NO_MEMORY;
    std::memcpy(aligned, s.text, 2 * room);
    length = wcsnlen(aligned, room);
    text = aligned;
  } else if (s.text) {
    text = reinterpret_cast<const wchar_t*>(s.text);
    length = std::wcslen(text);
  }
  std::size_t m = text ? length + 1 : 0;
  // Two bytes a character hold every double-byte code page; a system code page such as UTF-8
  // may need more, and then the text gets the room it needs.
  std::size_t bytes = 2 * m;
  if (length > 0) {
    int needed = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0,
                                     nullptr, nullptr);
    if (needed > 0 && static_cast<std::size_t>(needed) + 1 > bytes) bytes = needed + 1;
  }
  LONG result = KPE_OK;
  FormatOptions* record = nullptr;
  unsigned char* block = nullptr;
  if (s.flat && kHeader + bytes > kLargestFlat) {
    result = KPE_INVALID_ARGUMENT;
  } else if (!(record = MakeRecord(s, text ? bytes : 0, &block))) {
    result = KPE_NO_MEMORY;
  } else if (length > 0 &&
             WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length),
                                 reinterpret_cast<char*>(block), static_cast<int>(bytes), nullptr,
                                 nullptr) <= 0) {
    if (!s.flat) records::Release(block);
    records::Release(record);
    record = nullptr;
    result = KPE_NO_MEMORY;
  }
  records::Release(aligned);
  *out = record;
  return result;
}

}  // namespace

// The exports, inside the exports' one barrier.
extern "C" LONG KPEAPI KPEA2WFormatOptions(const FormatOptions* source, FormatOptions** out) noexcept {
  return boundary::Barrier([&]() -> LONG { return AnsiToWideOptions(source, out); });
}

extern "C" LONG KPEAPI KPEW2AFormatOptions(const FormatOptions* source, FormatOptions** out) noexcept {
  return boundary::Barrier([&]() -> LONG { return WideToAnsiOptions(source, out); });
}
