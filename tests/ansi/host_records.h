// Building host records byte by byte, as a host of the 32-bit interface lays them out, and
// reading the wide copies the adapter makes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace hosttest {

inline void Put16(void* r, unsigned at, std::uint32_t v) {
  auto w = static_cast<std::uint16_t>(v);
  std::memcpy(static_cast<unsigned char*>(r) + at, &w, 2);
}
inline void Put32(void* r, unsigned at, std::uint32_t v) {
  std::memcpy(static_cast<unsigned char*>(r) + at, &v, 4);
}
inline void PutPtr(void* r, unsigned at, const void* p) {
  Put32(r, at, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
}
inline std::uint32_t Get16(const void* r, unsigned at) {
  std::uint16_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(r) + at, 2);
  return v;
}
inline std::uint32_t Get32(const void* r, unsigned at) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(r) + at, 4);
  return v;
}
inline void* GetPtr(const void* r, unsigned at) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(Get32(r, at)));
}
// The UTF-16 text a wide record points to at offset at ("<null>" for a null pointer).
inline std::wstring WideAt(const void* r, unsigned at) {
  auto* p = static_cast<const wchar_t*>(GetPtr(r, at));
  return p ? std::wstring(p) : std::wstring(L"<null>");
}
inline std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Size in bytes of a block from the process heap (the record allocator's blocks).
inline std::size_t BlockSize(const void* block) {
  return HeapSize(GetProcessHeap(), 0, block);
}

// Owns the host's records and texts for the length of a test; addresses stay put.
class Arena {
 public:
  // A record of size bytes (structSize set), with room bytes in all, the rest filled with fill.
  unsigned char* Record(unsigned size, unsigned room = 0, unsigned char fill = 0) {
    if (room < size) room = size;
    blocks_.emplace_back(room < 2 ? 2 : room, fill);
    unsigned char* r = blocks_.back().data();
    std::memset(r, 0, size);
    Put16(r, 0, size);
    return r;
  }
  unsigned char* Bytes(unsigned size, unsigned char fill = 0) {
    blocks_.emplace_back(size, fill);
    return blocks_.back().data();
  }
  const char* Text(const std::string& text) {
    blocks_.emplace_back(text.begin(), text.end());
    blocks_.back().push_back(0);
    return reinterpret_cast<const char*>(blocks_.back().data());
  }
  // An array of record addresses.
  const void* Array(const std::vector<const void*>& elements) {
    blocks_.emplace_back(4 * elements.size() + 4, 0);
    unsigned char* a = blocks_.back().data();
    for (std::size_t i = 0; i < elements.size(); ++i) PutPtr(a, 4 * i, elements[i]);
    return a;
  }

 private:
  std::deque<std::vector<unsigned char>> blocks_;
};

// An address no host record may be read through: the not-carried fields hold it.
inline const void* Poison() { return reinterpret_cast<const void*>(0xBAD0BAD0u); }

}  // namespace hosttest
