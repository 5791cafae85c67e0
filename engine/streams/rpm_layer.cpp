// The RPM layer: where the payload of an RPM package starts. The package's metadata is read only
// as far as it locates the payload.
#include "engine/streams/rpm_layer.h"

#include "engine/streams/byte_source.h"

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
int64_t ReadIntro(CByteSource& source) {
  unsigned char intro[IntroSize];
  if (source.read(intro, IntroSize) != IntroSize) return -1;
  if (!HasMagic(intro, IntroMagic, 4)) return -1;
  return int64_t{IndexEntrySize} * BigEndian(intro + IntroEntriesOffset, 4) +
         BigEndian(intro + IntroStoreSizeOffset, 4);
}

// A skip that comes short ran past the end of the package: there is no payload behind it.
bool Skip(CByteSource& source, int64_t n) { return source.skip(n) == n; }

}  // namespace

bool IsRpmPackage(const unsigned char* head, int n) {
  return n >= static_cast<int>(sizeof LeadMagic) && HasMagic(head, LeadMagic, sizeof LeadMagic);
}

int64_t LocateRpmPayload(CByteSource& source) {
  unsigned char lead[LeadSize];
  if (source.read(lead, LeadSize) != LeadSize) return -1;
  if (!HasMagic(lead, LeadMagic, 4)) return -1;

  switch (BigEndian(lead + LeadSignatureTypeOffset, 2)) {
    case SignatureNone:
      break;
    case SignatureBlock:
      if (!Skip(source, SignatureBlockSize)) return -1;
      break;
    case SignatureHeader: {
      const int64_t rest = ReadIntro(source);
      if (rest < 0 || !Skip(source, rest)) return -1;
      // The padding counts from the start of the package.
      const int64_t p = source.position();
      if (p % SignatureAlignment != 0 && !Skip(source, SignatureAlignment - p % SignatureAlignment)) {
        return -1;
      }
      break;
    }
    default:
      return -1;
  }

  const int64_t rest = ReadIntro(source);
  if (rest < 0 || !Skip(source, rest)) return -1;
  return source.position();
}
