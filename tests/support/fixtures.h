// Small archive builders for the reader tests: tar blocks as GNU tar writes them, cpio "new"
// entries, ar members. Each builds the bytes by the format's own rules, independently of the
// engine's writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace fixture {

struct TarFields {
  std::string name;
  uint32_t size = 0;
  char typeFlag = '0';
  uint32_t mode = 0644;
  uint32_t uid = 1000, gid = 1000;
  uint32_t mtime = 1700000000;
  std::string linkName;
  std::string magic = std::string("ustar\0" "00", 8);
  std::string userName = "user", groupName = "group";
};

inline void Put(std::string& block, int offset, const std::string& text) {
  block.replace(offset, text.size(), text);
}

inline std::string Octal(uint64_t value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llo", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// Sum of the bytes, the checksum field counted as eight blanks; written as GNU does: six octal
// digits, a NUL, a blank.
inline void Seal(std::string& block) {
  block.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  Put(block, 148, Octal(sum, 6) + std::string("\0 ", 2));
}

inline std::string TarHeader(const TarFields& f) {
  std::string block(512, '\0');
  Put(block, 0, f.name.substr(0, 100));
  Put(block, 100, Octal(f.mode, 7));
  Put(block, 108, Octal(f.uid, 7));
  Put(block, 116, Octal(f.gid, 7));
  Put(block, 124, Octal(f.size, 11));
  Put(block, 136, Octal(f.mtime, 11));
  block[156] = f.typeFlag;
  Put(block, 157, f.linkName.substr(0, 100));
  Put(block, 257, f.magic);
  Put(block, 265, f.userName);
  Put(block, 297, f.groupName);
  Seal(block);
  return block;
}

inline std::string Padded(std::string data, size_t align) {
  if (data.size() % align) data.append(align - data.size() % align, '\0');
  return data;
}

inline std::string TarEntry(TarFields f, const std::string& data) {
  f.size = static_cast<uint32_t>(data.size());
  return TarHeader(f) + Padded(data, 512);
}

inline std::string TarEntry(const std::string& name, const std::string& data) {
  TarFields f;
  f.name = name;
  return TarEntry(f, data);
}

// A GNU long-name record for name.
inline std::string LongNameRecord(const std::string& name) {
  TarFields f;
  f.name = "././@LongLink";
  f.typeFlag = 'L';
  f.mode = 0;
  return TarEntry(f, name);
}

inline std::string ZeroBlocks(int n = 2) { return std::string(512 * n, '\0'); }

struct CpioFields {
  std::string magic = "070701";
  uint32_t mode = 0100644;
  uint32_t mtime = 1700000000;
  uint32_t check = 0;
  int64_t nameSize = -1;  // -1: the name's length plus its NUL
  uint32_t inode = 1;
  uint32_t links = 1;
};

inline std::string Hex8(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", value);
  return buffer;
}

inline std::string CpioHeader(const std::string& name, uint32_t size, const CpioFields& f) {
  uint32_t nameSize = f.nameSize >= 0 ? static_cast<uint32_t>(f.nameSize) : static_cast<uint32_t>(name.size() + 1);
  return f.magic + Hex8(f.inode) + Hex8(f.mode) + Hex8(1000) + Hex8(100) + Hex8(f.links) + Hex8(f.mtime) +
         Hex8(size) + Hex8(8) + Hex8(1) + Hex8(0) + Hex8(0) + Hex8(nameSize) + Hex8(f.check);
}

inline std::string CpioEntry(const std::string& name, const std::string& data, const CpioFields& f = {}) {
  return Padded(CpioHeader(name, static_cast<uint32_t>(data.size()), f) + name + std::string(1, '\0'), 4) +
         Padded(data, 4);
}

inline std::string CpioTrailer() {
  CpioFields f;
  f.mode = 0;
  return CpioEntry("TRAILER!!!", "", f);
}

// An ar member header: name blank-padded to 16 (or the 16 bytes as given), then the numbers.
inline std::string ArHeader(const std::string& name, uint64_t size, const std::string& mode = "100644",
                            const std::string& terminator = "`\n") {
  char buffer[61];
  std::snprintf(buffer, sizeof buffer, "%-16.16s%-12u%-6u%-6u%-8s%-10llu", name.c_str(), 1700000000u,
                1000u, 1000u, mode.c_str(), static_cast<unsigned long long>(size));
  return std::string(buffer, 58) + terminator;
}

inline std::string ArMember(const std::string& name, const std::string& data) {
  std::string member = ArHeader(name, data.size()) + data;
  if (data.size() % 2) member += '\n';
  return member;
}

inline const std::string ArSignature = "!<arch>\n";

}  // namespace fixture
