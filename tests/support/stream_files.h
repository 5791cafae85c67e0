// Test support for the stream tests: whole-file helpers, builders of the bytes each kind reads
// (a gzip member with every header field, which zlib's own writer sets only in part; .Z codes;
// an RPM package around a payload), and a pipe fed from a thread, as standard input is.
#pragma once

#include <zlib.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

// Bytes no compressor can shrink, the same for the same seed.
inline Bytes RandomData(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 11;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 24);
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

// Packs codes as compress does: least significant bit first, in groups of eight codes, so that a
// jump to the next group (after a clear code, or when the width grows) skips to a multiple of
// width bytes from the first code.
class CCodeWriter {
public:
  explicit CCodeWriter(unsigned char flags) : bytes_{0x1F, 0x9D, flags} {}
  CCodeWriter& put(int code, int width = 9) {
    for (int i = 0; i < width; ++i, ++bit_) {
      if (bit_ / 8 >= bytes_.size() - 3) bytes_.push_back(0);
      if (code & (1 << i)) bytes_[3 + bit_ / 8] |= static_cast<unsigned char>(1 << (bit_ % 8));
    }
    return *this;
  }
  // The groups of a width count from where the codes of that width began.
  CCodeWriter& nextGroup(int width) {
    size_t group = static_cast<size_t>(width) * 8;
    bit_ = groupStart_ + (bit_ - groupStart_ + group - 1) / group * group;
    groupStart_ = bit_;
    bytes_.resize(3 + (bit_ + 7) / 8, 0);
    return *this;
  }
  Bytes bytes() const { return bytes_; }

private:
  Bytes bytes_;
  size_t bit_ = 0;
  size_t groupStart_ = 0;
};

// content as a .Z file of literal codes only, in block mode with 16-bit codes at most: every
// byte its own code, the widths growing as the decoder expects.
inline Bytes LiteralCompressFile(const Bytes& content) {
  constexpr int LargestBits = 16;
  CCodeWriter w(0x80 | LargestBits);
  int width = 9, freeCode = 257, maxCode = 511;
  bool first = true;
  for (unsigned char b : content) {
    if (freeCode > maxCode) {
      w.nextGroup(width);
      ++width;
      maxCode = width == LargestBits ? 1 << LargestBits : (1 << width) - 1;
    }
    w.put(b, width);
    if (!first && freeCode < (1 << LargestBits)) ++freeCode;
    first = false;
  }
  return w.bytes();
}

inline void PutBigEndian(Bytes& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline Bytes Lead(int signatureType) {
  Bytes lead = {0xED, 0xAB, 0xEE, 0xDB, 3, 0};
  lead.resize(78, 0);
  PutBigEndian(lead, static_cast<uint32_t>(signatureType), 2);
  lead.resize(96, 0);
  return lead;
}

// A header structure: intro, entries * 16 bytes of index, store bytes of data.
inline Bytes HeaderStructure(uint32_t entries, uint32_t store) {
  Bytes h = {0x8E, 0xAD, 0xE8, 0x01, 0, 0, 0, 0};
  PutBigEndian(h, entries, 4);
  PutBigEndian(h, store, 4);
  h.resize(h.size() + 16 * size_t{entries} + store, 0x55);
  return h;
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The smallest package around a payload: a lead without signature, an empty main header.
inline Bytes RpmPackage(const Bytes& payload) {
  Bytes p = Lead(0);
  Append(p, HeaderStructure(0, 0));
  Append(p, payload);
  return p;
}

// A pipe that a thread of its own fills with bytes, in pieces of chunk, and then closes: a
// source that can only be read forward, as standard input from another program is. The read
// end goes to the source taken (which closes it), or is closed here; either way the writer then
// stops, and the destructor joins it.
class CPipeFeeder {
public:
  explicit CPipeFeeder(Bytes bytes, size_t chunk = 1000) : bytes_(std::move(bytes)) {
    int ends[2] = {-1, -1};
#ifdef _WIN32
    if (_pipe(ends, 65536, _O_BINARY) != 0) return;
#else
    // A reader that stops early makes the writer's next write fail rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (pipe(ends) != 0) return;
#endif
    read_ = ends[0];
    const int write = ends[1];
    writer_ = std::thread([this, write, chunk] {
      for (size_t at = 0; at < bytes_.size();) {
        const unsigned n = static_cast<unsigned>(std::min(chunk, bytes_.size() - at));
#ifdef _WIN32
        const int put = _write(write, bytes_.data() + at, n);
#else
        const ssize_t put = ::write(write, bytes_.data() + at, n);
#endif
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
#ifdef _WIN32
      _close(write);
#else
      ::close(write);
#endif
    });
  }
  ~CPipeFeeder() {
    if (read_ >= 0) {
#ifdef _WIN32
      _close(read_);
#else
      ::close(read_);
#endif
    }
    if (writer_.joinable()) writer_.join();
  }
  CPipeFeeder(const CPipeFeeder&) = delete;
  CPipeFeeder& operator=(const CPipeFeeder&) = delete;

  // The read end as a source that closes it; null when no pipe could be made, or once taken.
  std::unique_ptr<CByteSource> source(const std::string& name = "pipe") {
    const int fd = read_;
    read_ = -1;
    return CByteSource::FromDescriptor(fd, name, true);
  }

private:
  Bytes bytes_;
  int read_ = -1;
  std::thread writer_;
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
