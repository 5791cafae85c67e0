// Test support for the stream tests: whole-file helpers and a gzip member
// builder that can set every header field (zlib's own writer sets only some).
#pragma once

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/streams/byte_source.h"
#include "engine/streams/stream.h"
#include "tests/support/scratch_dir.h"

namespace streams_test {

using Bytes = std::vector<unsigned char>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The stream of a compression written to path, as create asks for it.
inline std::unique_ptr<CStream> Create(const std::string& path, CompressionCode compression,
                                       int level = StreamOptions::DefaultLevel, int threads = 0) {
  StreamOptions options;
  options.compression = compression;
  options.level = level;
  options.threads = threads;
  return CreateStream(path, options);
}

// The stream of one compression on path, without detection (detected: OpenStreamForReading).
inline std::unique_ptr<CStream> OpenAs(const std::string& path, CompressionCode compression) {
  return OpenStreamForReading(CByteSource::Open(path), compression);
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything a stream delivers, read in pieces of chunk bytes; stops at 0 or -1 (noted in
// failed when given).
inline Bytes ReadAll(CStream& stream, int chunk = 4096, bool* failed = nullptr) {
  Bytes out;
  std::vector<unsigned char> buffer(static_cast<size_t>(chunk));
  for (;;) {
    int n = stream.read(buffer.data(), chunk);
    if (n < 0 && failed) *failed = true;
    if (n <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// Deterministic mixed content: words, runs and noise, as archives tend to hold.
inline Bytes MixedData(size_t size, uint32_t seed = 1) {
  static const char* const words[] = {"archive ", "kelpa ", "stream ", "header\n", "block ",
                                      "0123456789", "the ", "compress ", "\t", "data "};
  Bytes out;
  out.reserve(size);
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  while (out.size() < size) {
    uint32_t r = next();
    switch (r % 8) {
      case 0: out.insert(out.end(), (r >> 8) % 200, static_cast<unsigned char>(r >> 16)); break;
      case 1:
        for (uint32_t i = (r >> 8) % 64; i > 0; --i) out.push_back(static_cast<unsigned char>(next()));
        break;
      default: {
        const char* w = words[(r >> 8) % 10];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
      }
    }
  }
  out.resize(size);
  return out;
}

// The name of a parameterised case from its description: letters and digits kept, anything
// else '_' (INSTANTIATE_TEST_SUITE_P(..., CaseName())).
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string n = info.param.what;
    for (char& c : n) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
  }
};

// One gzip member with the header fields the test asks for.
struct GzipHeader {
  int flags = 0;
  uint32_t mtime = 0;
  Bytes extra;          // written when flags has 0x04
  std::string name;     // 0x08
  std::string comment;  // 0x10
};

inline void PutLittleEndian(Bytes& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline Bytes GzipMember(const Bytes& content, const GzipHeader& h) {
  Bytes out = {0x1F, 0x8B, 8, static_cast<unsigned char>(h.flags)};
  PutLittleEndian(out, h.mtime, 4);
  out.push_back(0);     // extra flags
  out.push_back(3);     // system: Unix
  if (h.flags & 0x04) {
    PutLittleEndian(out, static_cast<uint32_t>(h.extra.size()), 2);
    out.insert(out.end(), h.extra.begin(), h.extra.end());
  }
  if (h.flags & 0x08) {
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.push_back(0);
  }
  if (h.flags & 0x10) {
    out.insert(out.end(), h.comment.begin(), h.comment.end());
    out.push_back(0);
  }
  if (h.flags & 0x02) {
    uint32_t crc = static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
    PutLittleEndian(out, crc & 0xFFFF, 2);
  }
  // Raw deflate data, then CRC-32 and length.
  z_stream z = {};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes body(deflateBound(&z, static_cast<uLong>(content.size())));
  z.next_in = const_cast<Bytef*>(content.data());
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = body.data();
  z.avail_out = static_cast<uInt>(body.size());
  deflate(&z, Z_FINISH);
  body.resize(z.total_out);
  deflateEnd(&z);
  out.insert(out.end(), body.begin(), body.end());
  PutLittleEndian(out, static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size()))), 4);
  PutLittleEndian(out, static_cast<uint32_t>(content.size()), 4);
  return out;
}

}  // namespace streams_test
