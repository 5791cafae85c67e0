// The RPM layer: where the gzip payload of an RPM package starts, and the stream that reads it
// from there. The package's metadata is read only as far as it locates the payload.
#include "engine/streams/rpm_stream.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The lead: 96 bytes, numbers big-endian.
constexpr int LeadSize = 96;
constexpr unsigned char LeadMagic[4] = {0xED, 0xAB, 0xEE, 0xDB};
constexpr int LeadSignatureTypeOffset = 78;
enum SignatureType { SignatureNone = 0, SignatureBlock = 1, SignatureHeader = 5 };
constexpr int SignatureBlockSize = 256;
constexpr int SignatureAlignment = 8;   // a signature header is padded to this, from the file start

// A header structure: a 16-byte intro, then 16 bytes per index entry and the data store.
constexpr int IntroSize = 16;
constexpr unsigned char IntroMagic[4] = {0x8E, 0xAD, 0xE8, 0x01};   // magic and version 1
constexpr int IntroEntriesOffset = 8;
constexpr int IntroStoreSizeOffset = 12;
constexpr int IndexEntrySize = 16;

uint32_t BigEndian(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool HasMagic(const unsigned char* p, const unsigned char* magic, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != magic[i]) return false;
  }
  return true;
}

// Reads a header structure's intro; the size of the rest of the structure, or -1 when there is
// no intro with the right magic and version.
int64_t ReadIntro(std::FILE* f) {
  unsigned char intro[IntroSize];
  if (std::fread(intro, 1, IntroSize, f) != IntroSize) return -1;
  if (!HasMagic(intro, IntroMagic, 4)) return -1;
  return int64_t{IndexEntrySize} * BigEndian(intro + IntroEntriesOffset, 4) +
         BigEndian(intro + IntroStoreSizeOffset, 4);
}

// Skips are relative; one past the end of the file is no failure (the gzip stream then finds no
// member there).
bool Skip(std::FILE* f, int64_t n) { return platform::SeekFile(f, n, SEEK_CUR); }

int64_t LocatePayload(std::FILE* f) {
  unsigned char lead[LeadSize];
  if (std::fread(lead, 1, LeadSize, f) != LeadSize) return -1;
  if (!HasMagic(lead, LeadMagic, 4)) return -1;

  switch (BigEndian(lead + LeadSignatureTypeOffset, 2)) {
    case SignatureNone:
      break;
    case SignatureBlock:
      if (!Skip(f, SignatureBlockSize)) return 0;
      break;
    case SignatureHeader: {
      int64_t rest = ReadIntro(f);
      if (rest < 0 || !Skip(f, rest)) return -1;
      int64_t p = platform::TellFile(f);
      if (p < 0) return -1;
      if (p % SignatureAlignment != 0 && !Skip(f, SignatureAlignment - p % SignatureAlignment)) {
        return -1;
      }
      break;
    }
    default:
      return -1;
  }

  int64_t rest = ReadIntro(f);
  if (rest < 0 || !Skip(f, rest)) return -1;
  return platform::TellFile(f);
}

}  // namespace

bool IsRpmPackage(const unsigned char* head, size_t length) {
  return length >= sizeof LeadMagic && HasMagic(head, LeadMagic, sizeof LeadMagic);
}

int64_t FindRpmPayload(const std::string& path) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return 0;
  int64_t offset = LocatePayload(f);
  std::fclose(f);
  return offset;
}

bool CRpmStream::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  if (!std::strchr(mode, 'r')) return false;
  // A package whose payload cannot be located has none to hand on (0 would be the lead itself,
  // where no gzip member begins).
  const int64_t offset = FindRpmPayload(path);
  return offset > 0 && payload_.openAt(path, offset);
}
