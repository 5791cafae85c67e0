// The compress (.Z) decoder. Codes of codeBits bits are packed least significant bit first, in
// groups of eight, so a group of codes of width w fills exactly w bytes; after a width change or
// a clear code the rest of the group is padding. Decoding works on whole groups of the input
// buffer, which is why the buffer start always sits on a group boundary.
#include "engine/streams/compress_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/streams/byte_source.h"

namespace {

constexpr unsigned char Magic1 = 0x1F, Magic2 = 0x9D;
constexpr int HeaderSize = 3;
constexpr int MaxBitsMask = 0x1F;
constexpr int BlockModeFlag = 0x80;
constexpr int LargestMaxBits = 16;
constexpr int InitialBits = 9;
constexpr int ClearCode = 256;
constexpr int FirstFreeBlockMode = 257;   // 256 is the clear code
constexpr int TableSize = 1 << LargestMaxBits;

// fill() pauses once this much output waits, so the ring stays small whatever the input says.
constexpr size_t OutputPause = 32 * 1024;

// The bit position of the next group boundary of width codeBits at or after bitPos.
int NextGroupBoundary(int bitPos, int codeBits) {
  int group = codeBits * 8;
  int p = bitPos - 1 + group;
  return p - p % group;
}

// A table entry: bits 0-15 the prefix code, bits 16-23 the suffix byte.
constexpr uint32_t Entry(int prefix, int suffix) {
  return static_cast<uint32_t>(prefix) | static_cast<uint32_t>(suffix) << 16;
}
constexpr int PrefixOf(uint32_t entry) { return static_cast<int>(entry & 0xFFFF); }
constexpr unsigned char SuffixOf(uint32_t entry) { return static_cast<unsigned char>(entry >> 16); }

}  // namespace

// The string table. Prefix and suffix of a code sit in one word, so that each step of a walk
// down a prefix chain is one load.
struct CCompressStream::Tables {
  // For code c: bits 0-15 the code of the string c extends (c >= 256), bits 16-23 the last byte
  // of its string.
  uint32_t entry[TableSize];
  // For code c: the length of its string, at most TableSize - 255 (each entry adds one byte to
  // an earlier one), so a 16-bit count holds it.
  uint16_t length[TableSize];
};

CCompressStream::CCompressStream() : tables_(std::make_unique<Tables>()) {}

CCompressStream::~CCompressStream() { close(); }

bool CCompressStream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  path_ = source->name();
  source_ = std::move(source);
  std::memset(input_, 0, sizeof input_);
  inputSize_ = lastRead_ = static_cast<int>(std::max<int64_t>(source_->read(input_, ReadSize), 0));
  maxBits_ = input_[2] & MaxBitsMask;
  blockMode_ = (input_[2] & BlockModeFlag) != 0;
  if (input_[0] != Magic1 || input_[1] != Magic2 || maxBits_ > LargestMaxBits) {
    close();
    return false;
  }
  endOfInput_ = false;
  corrupt_ = false;
  readFailed_ = false;
  midBuffer_ = false;
  codeBits_ = InitialBits;
  maxCode_ = (1 << InitialBits) - 1;
  oldCode_ = -1;
  finChar_ = 0;
  bitPos_ = HeaderSize * 8;
  freeCode_ = blockMode_ ? FirstFreeBlockMode : ClearCode;
  // A fresh table for every file, so that nothing of an earlier one can be reached.
  std::memset(tables_->entry, 0, sizeof tables_->entry);
  std::memset(tables_->length, 0, sizeof tables_->length);
  for (int i = 0; i < 256; ++i) {
    tables_->entry[i] = Entry(0, i);
    tables_->length[i] = 1;
  }
  ring_.clear();
  return true;
}

// Corrupt data (or input that could not be read) ends the content as if the stream had ended
// there; closing is where a caller learns that it did not.
bool CCompressStream::close() {
  source_.reset();
  return !corrupt_ && !readFailed_;
}

// Drops the whole bytes consumed and reads more input when little is left; then fixes how far
// decoding may go in the buffer.
void CCompressStream::refill() {
  // A jump to a group boundary may lie past the bytes held.
  int consumed = bitPos_ >> 3;
  if (consumed >= inputSize_) {
    inputSize_ = 0;
  } else {
    std::memmove(input_, input_ + consumed, static_cast<size_t>(inputSize_ - consumed));
    inputSize_ -= consumed;
  }
  bitPos_ = 0;
  if (inputSize_ < InputReserve) {
    // A failed read ends the input as its end would, and is told when the stream closes.
    const int64_t n = source_->read(input_ + inputSize_, ReadSize);
    if (n < 0) readFailed_ = true;
    lastRead_ = static_cast<int>(std::max<int64_t>(n, 0));
    inputSize_ += lastRead_;
  }
  // While more input may follow, only whole groups; at the end, every complete code.
  usableBits_ = lastRead_ > 0 ? (inputSize_ - inputSize_ % codeBits_) * 8
                              : inputSize_ * 8 - (codeBits_ - 1);
}

// Decodes what the input buffer holds into the ring, reading more input when little is left.
// False on corrupt data: a code beyond the next free one, a first code that is no byte, or a
// string whose prefix chain does not match its recorded length (a chain that loops, runs on or
// reaches an entry never made; valid data never has one).
bool CCompressStream::fill() {
  Tables& t = *tables_;
  const int entryLimit = 1 << maxBits_;
  for (;;) {
    if (!midBuffer_) refill();
    midBuffer_ = false;

    // The decoder writes straight into the ring; one string is at most TableSize bytes.
    unsigned char* const out = ring_.reserve(OutputPause + TableSize);
    unsigned char* const pause = out + OutputPause;
    unsigned char* o = out;
    // Locals, so that the byte stores below cannot make the compiler reload them.
    int bitPos = bitPos_, codeBits = codeBits_, maxCode = maxCode_, freeCode = freeCode_;
    int oldCode = oldCode_, finChar = finChar_;
    const int usable = usableBits_;
    uint32_t mask = (1u << codeBits) - 1;
    enum { Decoded, Restart, Paused, Corrupt } outcome = Decoded;

    while (bitPos < usable) {
      if (o >= pause) {
        outcome = Paused;
        break;
      }
      if (freeCode > maxCode) {
        // The width grows by one bit. Valid data never goes past 16 bits.
        if (codeBits >= LargestMaxBits) {
          outcome = Corrupt;
          break;
        }
        bitPos = NextGroupBoundary(bitPos, codeBits);
        ++codeBits;
        maxCode = codeBits == maxBits_ ? entryLimit : (1 << codeBits) - 1;
        outcome = Restart;
        break;
      }

      const unsigned char* p = input_ + (bitPos >> 3);
      uint32_t bits = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      int code = static_cast<int>((bits >> (bitPos & 7)) & mask);
      bitPos += codeBits;

      if (oldCode == -1) {
        if (code >= 256) {
          outcome = Corrupt;
          break;
        }
        *o++ = static_cast<unsigned char>(code);
        oldCode = finChar = code;
        continue;
      }

      if (code == ClearCode && blockMode_) {
        // oldCode stays: the next code makes a filler entry 256, in step with the compressor,
        // whose next entry is 257.
        freeCode = ClearCode;
        bitPos = NextGroupBoundary(bitPos, codeBits);
        codeBits = InitialBits;
        maxCode = (1 << InitialBits) - 1;
        outcome = Restart;
        break;
      }

      // The string is written in place, from its last byte back to its first; its length is
      // known, and the walk is bounded by it.
      const int incoming = code;
      size_t length;
      unsigned char* end;
      if (code >= freeCode) {
        // The string this very code defines: the previous one and its own first byte.
        if (code > freeCode) {
          outcome = Corrupt;
          break;
        }
        length = size_t{t.length[oldCode]} + 1;
        end = o + length;
        end[-1] = static_cast<unsigned char>(finChar);
        code = oldCode;
        --end;
      } else {
        length = t.length[code];
        end = o + length;
      }
      // Exactly length - 1 steps down the chain, so the writes stay inside the string whatever
      // the table holds; a chain that does not end in a byte then is corrupt data.
      unsigned char* q = end;
      while (q > o + 1) {
        const uint32_t e = t.entry[code];
        *--q = SuffixOf(e);
        code = PrefixOf(e);
      }
      if (code >= 256) {
        outcome = Corrupt;
        break;
      }
      finChar = code;
      *o = static_cast<unsigned char>(code);
      o += length;

      if (freeCode < entryLimit) {
        t.entry[freeCode] = Entry(oldCode, finChar);
        t.length[freeCode] = static_cast<uint16_t>(t.length[oldCode] + 1);
        ++freeCode;
      }
      oldCode = incoming;
    }

    ring_.commit(static_cast<size_t>(o - out));
    bitPos_ = bitPos;
    codeBits_ = codeBits;
    maxCode_ = maxCode;
    freeCode_ = freeCode;
    oldCode_ = oldCode;
    finChar_ = finChar;
    switch (outcome) {
      case Restart: continue;
      case Paused: midBuffer_ = true; return true;
      case Corrupt: return false;
      case Decoded: break;
    }
    if (lastRead_ <= 0) endOfInput_ = true;
    return true;
  }
}

int CCompressStream::readContent(void* buffer, int length) {
  if (!source_) return -1;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int delivered = 0;
  while (delivered < length) {
    if (!ring_.empty()) {
      delivered += static_cast<int>(ring_.take(out + delivered, static_cast<size_t>(length - delivered)));
    } else if (endOfInput_ || corrupt_) {
      break;
    } else if (!fill()) {
      corrupt_ = true;
    }
  }
  return delivered;
}

int64_t CCompressStream::sourcePosition() const { return source_ ? source_->position() : -1; }
