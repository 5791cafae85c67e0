// The compress (.Z) decoder. Codes of codeBits bits are packed least significant bit first, in
// groups of eight, so a group of codes of width w fills exactly w bytes; after a width change or
// a clear code the rest of the group is padding. Decoding works on whole groups of the input
// buffer, which is why the buffer start always sits on a group boundary.
#include "engine/streams/archive_file_compress.h"

#include <cstring>

#include "platform/platform.h"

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

constexpr size_t FileBufferSize = 64 * 1024;

// The bit position of the next group boundary of width codeBits at or after bitPos.
int NextGroupBoundary(int bitPos, int codeBits) {
  int group = codeBits * 8;
  int p = bitPos - 1 + group;
  return p - p % group;
}

}  // namespace

struct CArchiveFileCompress::Tables {
  uint16_t prefix[TableSize];      // for code c >= 256: the code of the string c extends
  unsigned char suffix[TableSize];  // for code c: the last byte of its string
  unsigned char stack[TableSize];   // a string is assembled here backwards
};

CArchiveFileCompress::CArchiveFileCompress() : tables_(std::make_unique<Tables>()) {}

CArchiveFileCompress::~CArchiveFileCompress() { close(); }

bool CArchiveFileCompress::open(const std::string& path, const char* mode) {
  close();
  path_ = path;
  if (std::strchr(mode, 'w')) return false;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return false;
  return openFile(f);
}

bool CArchiveFileCompress::openFile(std::FILE* file) {
  close();
  file_ = file;
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferSize);
  std::memset(input_, 0, sizeof input_);
  inputSize_ = lastRead_ = static_cast<int>(std::fread(input_, 1, ReadSize, file_));
  maxBits_ = input_[2] & MaxBitsMask;
  blockMode_ = (input_[2] & BlockModeFlag) != 0;
  if (input_[0] != Magic1 || input_[1] != Magic2 || maxBits_ > LargestMaxBits) {
    close();
    return false;
  }
  endOfInput_ = false;
  corrupt_ = false;
  midBuffer_ = false;
  codeBits_ = InitialBits;
  maxCode_ = (1 << InitialBits) - 1;
  oldCode_ = -1;
  finChar_ = 0;
  bitPos_ = HeaderSize * 8;
  freeCode_ = blockMode_ ? FirstFreeBlockMode : ClearCode;
  // A fresh table for every file, so that nothing of an earlier one can be reached.
  std::memset(tables_->prefix, 0, sizeof tables_->prefix);
  std::memset(tables_->suffix, 0, sizeof tables_->suffix);
  for (int i = 0; i < 256; ++i) tables_->suffix[i] = static_cast<unsigned char>(i);
  ring_.clear();
  return true;
}

bool CArchiveFileCompress::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return true;
}

// Decodes what the input buffer holds into the ring, reading more input when little is left.
// False on corrupt data: a code beyond the next free one, a first code that is no byte, or a
// string longer than the stack (only a prefix chain that loops or a crafted table makes one).
bool CArchiveFileCompress::fill() {
  Tables& t = *tables_;
  unsigned char* const stackEnd = t.stack + TableSize;
  for (;;) {
    if (!midBuffer_) {
      // Drop the whole bytes consumed; a jump to a group boundary may lie past the bytes held.
      int consumed = bitPos_ >> 3;
      if (consumed >= inputSize_) {
        inputSize_ = 0;
      } else {
        std::memmove(input_, input_ + consumed, static_cast<size_t>(inputSize_ - consumed));
        inputSize_ -= consumed;
      }
      bitPos_ = 0;
      if (inputSize_ < InputReserve) {
        lastRead_ = static_cast<int>(std::fread(input_ + inputSize_, 1, ReadSize, file_));
        inputSize_ += lastRead_;
      }
      // While more input may follow, only whole groups; at the end, every complete code.
      usableBits_ = lastRead_ > 0 ? (inputSize_ - inputSize_ % codeBits_) * 8
                                  : inputSize_ * 8 - (codeBits_ - 1);
    }
    midBuffer_ = false;

    bool restart = false;
    while (bitPos_ < usableBits_) {
      if (ring_.size() >= OutputPause) {
        midBuffer_ = true;
        return true;
      }
      if (freeCode_ > maxCode_) {
        // The width grows by one bit. Valid data never goes past 16 bits.
        if (codeBits_ >= LargestMaxBits) return false;
        bitPos_ = NextGroupBoundary(bitPos_, codeBits_);
        ++codeBits_;
        maxCode_ = codeBits_ == maxBits_ ? 1 << maxBits_ : (1 << codeBits_) - 1;
        restart = true;
        break;
      }

      const unsigned char* p = input_ + (bitPos_ >> 3);
      uint32_t bits = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      int code = static_cast<int>((bits >> (bitPos_ & 7)) & ((1u << codeBits_) - 1));
      bitPos_ += codeBits_;

      if (oldCode_ == -1) {
        if (code >= 256) return false;
        unsigned char byte = static_cast<unsigned char>(code);
        ring_.append(&byte, 1);
        oldCode_ = finChar_ = code;
        continue;
      }

      if (code == ClearCode && blockMode_) {
        // oldCode stays: the next code makes a filler entry 256, in step with the compressor,
        // whose next entry is 257.
        freeCode_ = ClearCode;
        bitPos_ = NextGroupBoundary(bitPos_, codeBits_);
        codeBits_ = InitialBits;
        maxCode_ = (1 << InitialBits) - 1;
        restart = true;
        break;
      }

      int incoming = code;
      unsigned char* sp = stackEnd;
      if (code > freeCode_) return false;
      if (code == freeCode_) {
        // The string this very code defines: the previous one and its own first byte.
        *--sp = static_cast<unsigned char>(finChar_);
        code = oldCode_;
      }
      while (code >= 256) {
        if (sp == t.stack) return false;
        *--sp = t.suffix[code];
        code = t.prefix[code];
      }
      if (sp == t.stack) return false;
      finChar_ = t.suffix[code];
      *--sp = static_cast<unsigned char>(finChar_);
      ring_.append(sp, static_cast<size_t>(stackEnd - sp));

      if (freeCode_ < (1 << maxBits_)) {
        t.prefix[freeCode_] = static_cast<uint16_t>(oldCode_);
        t.suffix[freeCode_] = static_cast<unsigned char>(finChar_);
        ++freeCode_;
      }
      oldCode_ = incoming;
    }
    if (restart) continue;
    if (lastRead_ <= 0) endOfInput_ = true;
    return true;
  }
}

int CArchiveFileCompress::read(void* buffer, int length) {
  if (!file_) return -1;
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
