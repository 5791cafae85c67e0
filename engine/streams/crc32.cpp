// Crc32: zlib's CRC-32, folded with carry-less multiplication where the processor has it.
#include "engine/streams/crc32.h"

#include <zlib.h>

#include <climits>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KELPA_CRC32_FOLD 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// zlib's crc32, which counts in uInt.
uint32_t Crc32Table(uint32_t crc, const unsigned char* data, size_t length) {
  unsigned long c = crc;
  while (length > 0) {
    const uInt n = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
    c = crc32(c, data, n);
    data += n;
    length -= n;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace

#ifdef KELPA_CRC32_FOLD
namespace {

// The folding of the reflected CRC-32 polynomial 0x104C11DB7 by carry-less multiplication
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ", Intel 2009):
// four 128-bit lanes fold 512 bits at a time (x^(512+-32) and x^(512+32) mod P, bit-reflected),
// then into one lane (x^(128+-32), x^(128+32)), then 128 to 64 bits, 64 to 32 (x^64 mod P), and
// a Barrett reduction (P and floor(x^64 / P), reflected) gives the remainder.
constexpr long long K1 = 0x154442bd4, K2 = 0x1c6e41596;   // 512-bit fold
constexpr long long K3 = 0x1751997d0, K4 = 0x0ccaa009e;   // 128-bit fold
constexpr long long K5 = 0x163cd6124;                     // 64 to 32 bits
constexpr long long P = 0x1db710641, Mu = 0x1f7011641;    // Barrett

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

// The CRC-32 register (not inverted) after length bytes, length at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t crc, const unsigned char* p,
                                                             size_t length) {
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  length -= 64;
  const __m128i k12 = _mm_set_epi64x(K2, K1);
  while (length >= 64) {
    x0 = Fold(x0, k12, Load(p));
    x1 = Fold(x1, k12, Load(p + 16));
    x2 = Fold(x2, k12, Load(p + 32));
    x3 = Fold(x3, k12, Load(p + 48));
    p += 64;
    length -= 64;
  }
  const __m128i k34 = _mm_set_epi64x(K4, K3);
  __m128i x = Fold(x0, k34, x1);
  x = Fold(x, k34, x2);
  x = Fold(x, k34, x3);
  while (length >= 16) {
    x = Fold(x, k34, Load(p));
    p += 16;
    length -= 16;
  }
  // 128 to 64 bits (appending 32 zero bits), then to 32.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(k34, x, 0x01));
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, mask32), _mm_set_epi64x(0, K5), 0x00));
  const __m128i barrett = _mm_set_epi64x(Mu, P);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasCarrylessMultiply() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

const bool Folds = HasCarrylessMultiply();

// Below this the setup of the folding costs more than the table saves.
constexpr size_t FoldFrom = 256;

}  // namespace

bool Crc32Folds() { return Folds; }

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t length) {
  if (!Folds || length < FoldFrom) return Crc32Table(crc, data, length);
  const size_t folded = length & ~static_cast<size_t>(15);
  crc = ~FoldBlocks(~crc, data, folded);
  return Crc32Table(crc, data + folded, length - folded);
}
#else
bool Crc32Folds() { return false; }

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t length) {
  return Crc32Table(crc, data, length);
}
#endif
