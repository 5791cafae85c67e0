// CInflater: raw deflate data inflated by one of the libraries made for it, behind one face, so
// that the gzip reader's framing and checks are the same whichever does the work. zlib is always
// there; ISA-L's inflate, several times faster on x86-64, where the build has it (its 32-bit
// code is plain C and slower than zlib, so the Windows build keeps zlib).
#pragma once

#include <cstddef>
#include <memory>

enum class InflateEngine { Zlib, Isal };

class CInflater {
public:
  enum class Status {
    Progress,   // more input or more room is needed
    End,        // the final block ended: in stands behind the deflate data's last byte
    Damaged,    // the bytes are no deflate data (or the library could not go on)
  };

  virtual ~CInflater() = default;

  // False when the library could not be set up; nothing inflates then.
  virtual bool ready() const = 0;
  // Begins a new deflate stream, with no dictionary: a member's data, or a chunk that starts
  // at a full flush.
  virtual bool reset() = 0;
  // Inflates from in into out, moving both past what was taken and made. Every byte the data
  // yield before damage is in out when Damaged comes back. At End, in may move back by up to
  // HistoryBytes, to bytes an earlier call took: the caller keeps that many bytes of its input
  // in place before the input it gives.
  static constexpr size_t HistoryBytes = 8;
  virtual Status inflate(const unsigned char*& in, size_t& inLength, unsigned char*& out,
                         size_t& outLength) = 0;
  // After an inflate that took all its input: true when the data taken end where a full or sync
  // flush leaves a stream (between blocks, on a byte boundary, no final block begun), so that
  // the next bytes may start a deflate stream of their own.
  virtual bool atFlushPoint() const = 0;
};

// The inflater of engine; ISA-L's falls back to zlib's in a build without it.
std::unique_ptr<CInflater> MakeInflater(InflateEngine engine);
// Whether this build has ISA-L's inflate.
bool HaveIsal();
// ISA-L where the build has it, unless the environment says KELPA_INFLATE=zlib (which lets the
// zlib path be tested and measured on the same build).
InflateEngine DefaultInflateEngine();
