// CBzip2BlockReader: any bzip2 file's blocks found by their magic and decoded on workers.
#include "engine/streams/bzip2_block_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

// On Windows the library's header brings windows.h along; it stays inside this file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <bzlib.h>

namespace {

constexpr uint64_t BlockMagic = 0x314159265359;
constexpr uint64_t EndMagic = 0x177245385090;
constexpr int MagicBits = 48;
constexpr int CrcBits = 32;
constexpr int HeaderBytes = 4;          // "BZh" and the level digit
constexpr uint64_t LevelBytes = 100000;
// The library reads codes of up to 20 bits, and a block holds at most level x 100,000 symbols
// and its end; in front of them the byte map, up to 32,767 selectors of up to 6 bits and six
// tables of code lengths take less than 64 KiB.
constexpr uint64_t LongestCodeBits = 20;
constexpr uint64_t TablesBytes = 64 * 1024;
// The smallest block: magic, CRC, the randomised bit, the origin pointer and the byte map.
constexpr uint64_t SmallestBlockBits = MagicBits + CrcBits + 1 + 24 + 16;
// Bytes that the rebuilt end of a one-block stream takes at most: the end magic, the CRC and
// the padding to a byte.
constexpr size_t RebuiltEndBytes = (MagicBits + CrcBits) / 8 + 1;
constexpr size_t ScratchSize = 32 * 1024;
constexpr size_t SpareJobs = 2;
constexpr size_t PaddingBytes = 8;   // zeros behind the file's end, for the scan to look past it

// The pairs of bytes that follow the byte in which a magic begins, for each of the eight bit
// offsets it may begin at and for both magics: two bytes that every such magic covers whole. A
// byte pair looked up here passes one position in 4,096 on to the full comparison.
class CMagicFilter {
public:
  CMagicFilter() {
    for (uint64_t magic : {BlockMagic, EndMagic}) {
      for (int shift = 0; shift < 8; ++shift) {
        const unsigned pair = static_cast<unsigned>(magic >> (24 + shift)) & 0xFFFF;
        bits_[pair >> 3] = static_cast<unsigned char>(bits_[pair >> 3] | (1u << (pair & 7)));
      }
    }
  }
  bool mayBegin(const unsigned char* at) const {
    const unsigned pair = static_cast<unsigned>(at[1]) << 8 | at[2];
    return (bits_[pair >> 3] >> (pair & 7)) & 1;
  }

private:
  std::array<unsigned char, 65536 / 8> bits_{};
};

const CMagicFilter& Filter() {
  static const CMagicFilter filter;
  return filter;
}

uint64_t BigEndian64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

// count bits (up to 64) starting at bit of data, the first bit the most significant.
uint64_t GetBits(const unsigned char* data, uint64_t bit, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++bit) v = v << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
  return v;
}

void PutBits(unsigned char* data, uint64_t bit, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, ++bit) {
    const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit & 7));
    if ((value >> i) & 1) {
      data[bit >> 3] = static_cast<unsigned char>(data[bit >> 3] | mask);
    } else {
      data[bit >> 3] = static_cast<unsigned char>(data[bit >> 3] & ~mask);
    }
  }
}

// count bytes of the bits that begin at bit offset shift of from, moved to a byte boundary;
// from must hold one byte more than count when shift is not 0.
void ShiftBytes(unsigned char* to, const unsigned char* from, size_t count, int shift) {
  if (shift == 0) {
    std::memmove(to, from, count);
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    to[k] = static_cast<unsigned char>(from[k] << shift | from[k + 1] >> (8 - shift));
  }
}

// A libbz2 decompressor of one stream on the given memory, ended with the object.
class CDecoder {
public:
  explicit CDecoder(CBzip2Memory& memory) {
    z_.bzalloc = CBzip2Memory::Allocate;
    z_.bzfree = CBzip2Memory::Release;
    z_.opaque = &memory;
    ready_ = BZ2_bzDecompressInit(&z_, 0, 0) == BZ_OK;
  }
  ~CDecoder() {
    if (ready_) BZ2_bzDecompressEnd(&z_);
  }
  CDecoder(const CDecoder&) = delete;
  CDecoder& operator=(const CDecoder&) = delete;

  bool ready() const { return ready_; }
  void feed(const unsigned char* data, size_t length) {
    z_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    z_.avail_in = static_cast<unsigned>(length);
  }
  size_t pending() const { return z_.avail_in; }
  // One call of the library into out: its result, with the bytes made in made.
  int step(unsigned char* out, size_t length, size_t& made) {
    z_.next_out = reinterpret_cast<char*>(out);
    z_.avail_out = static_cast<unsigned>(length);
    const int result = BZ2_bzDecompress(&z_);
    made = length - z_.avail_out;
    return result;
  }

private:
  bz_stream z_{};
  bool ready_ = false;
};

}  // namespace

// One piece of the file, from a magic to the next, as a one-block stream, and what decoding it
// gave.
struct CBzip2BlockReader::Job : CBzip2Task {
  void run(CBzip2Memory& memory) override;
  // Copies the piece's bytes out of the file's; done on the reading thread.
  void prepare(const unsigned char* raw, uint64_t rawBase, uint64_t from, uint64_t to, int lvl,
               bool streamEnds, bool openEnd);

  uint64_t start = 0, end = 0;   // bits of the file
  int level = 9;
  bool endsStream = false;
  bool open = false;             // no end magic follows: the file ends inside the stream's end
  std::vector<unsigned char> stream;
  size_t streamSize = 0;

  std::unique_ptr<unsigned char[]> out;
  size_t outCapacity = 0;
  size_t outSize = 0;
  bool whole = true;   // every byte of the block is in out
  bool ok = false;
  uint32_t crc = 0;
};

void CBzip2BlockReader::Job::prepare(const unsigned char* raw, uint64_t rawBase, uint64_t from,
                                     uint64_t to, int lvl, bool streamEnds, bool openEnd) {
  start = from;
  end = to;
  level = lvl;
  endsStream = streamEnds;
  open = openEnd;
  const uint64_t firstByte = from >> 3;
  const size_t bytes = static_cast<size_t>(((to + 7) >> 3) - firstByte);
  // One byte more than the piece for the shift, and room for the rebuilt end.
  stream.resize(HeaderBytes + bytes + 1 + RebuiltEndBytes);
  std::memcpy(stream.data() + HeaderBytes, raw + (firstByte - rawBase), bytes);
  stream[HeaderBytes + bytes] = 0;
}

// Rebuilds the stream around the piece, then decodes it: the first OutputLimit bytes into out,
// the rest only counted through, so that a block of long runs is still checked whole.
void CBzip2BlockReader::Job::run(CBzip2Memory& memory) {
  ok = false;
  whole = true;
  outSize = 0;
  const uint64_t bits = end - start;
  unsigned char* block = stream.data() + HeaderBytes;
  ShiftBytes(block, block, static_cast<size_t>((bits + 7) >> 3), static_cast<int>(start & 7));
  stream[0] = 'B';
  stream[1] = 'Z';
  stream[2] = 'h';
  stream[3] = static_cast<unsigned char>('0' + level);
  crc = static_cast<uint32_t>(GetBits(block, MagicBits, CrcBits));
  uint64_t tail = HeaderBytes * 8 + bits;
  if (!open) {
    PutBits(stream.data(), tail, EndMagic, MagicBits);
    PutBits(stream.data(), tail + MagicBits, crc, CrcBits);
    tail += MagicBits + CrcBits;
  }
  if (tail & 7) PutBits(stream.data(), tail, 0, static_cast<int>(8 - (tail & 7)));
  streamSize = static_cast<size_t>((tail + 7) >> 3);

  try {
    CDecoder decoder(memory);
    if (!decoder.ready()) return;
    enum { Ended, Starved, Failed };
    unsigned char scratch[ScratchSize];
    // Decodes what the decoder was given: Ended at the stream's end, Starved when it wants more
    // input, Failed on damage.
    auto pump = [&]() {
      for (;;) {
        unsigned char* to = scratch;
        size_t room = sizeof scratch;
        if (out && outSize < OutputLimit) {
          to = out.get() + outSize;
          room = outCapacity - outSize;
        } else if (out) {
          whole = false;
        }
        const size_t before = decoder.pending();
        size_t made = 0;
        const int result = decoder.step(to, room, made);
        if (to != scratch) {
          outSize += made;
        } else if (!out && made > 0) {
          // The first data: only now is the piece a block, and the buffer worth making. It is
          // made whole, once for the job: the pages a block does not fill are never touched,
          // and a buffer that never moves leaves the allocator nothing to scatter.
          out.reset(new unsigned char[OutputLimit]);
          outCapacity = OutputLimit;
          std::memcpy(out.get(), scratch, made);
          outSize = made;
        }
        if (result == BZ_STREAM_END) return Ended;
        if (result != BZ_OK) return Failed;
        if (decoder.pending() == 0 && made < room) return Starved;
        if (made == 0 && decoder.pending() == before) return Failed;   // the library is stuck
      }
    };
    if (!open) {
      decoder.feed(stream.data(), streamSize);
      ok = pump() == Ended;
      return;
    }
    // No end follows: the block is whole when the decoder has given all of its data (which it
    // does only after the block's last symbol, checking the CRC when done) and then waits for
    // the next magic. The padding of the last byte could upset that magic's check, so that byte
    // is given only when the block is not yet whole without it.
    const auto given = [&] { return outSize > 0 || !whole; };
    const size_t complete = static_cast<size_t>(tail >> 3);
    decoder.feed(stream.data(), complete);
    int state = pump();
    if (state == Starved && !given() && complete < streamSize) {
      decoder.feed(stream.data() + complete, streamSize - complete);
      state = pump();
    }
    ok = state == Starved && given();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
}

// The delivery of a block's data from OutputLimit on, decoded again on the reading thread.
struct CBzip2BlockReader::Continuation {
  Continuation(CBzip2Memory& memory, const Job& job)
      : decoder(memory), skip(job.outSize), open(job.open) {
    decoder.feed(job.stream.data(), job.streamSize);
  }
  // Bytes into out, 0 at the block's end, -1 when the library fails (it checked this block once
  // already, so only memory can run out here).
  int64_t next(unsigned char* out, size_t length) {
    if (!decoder.ready()) return -1;
    unsigned char scratch[ScratchSize];
    while (!ended) {
      size_t made = 0;
      const bool skipping = skip > 0;
      const int result = skipping ? decoder.step(scratch, std::min<uint64_t>(skip, sizeof scratch), made)
                                  : decoder.step(out, length, made);
      // The library takes no call after the stream's end.
      ended = result == BZ_STREAM_END || (open && made == 0 && decoder.pending() == 0);
      if (skipping) {
        skip -= made;
      } else if (made > 0) {
        return static_cast<int64_t>(made);
      }
      if (result != BZ_OK && result != BZ_STREAM_END) return -1;
      if (!ended && made == 0 && decoder.pending() == 0) return -1;
    }
    return 0;
  }

  CDecoder decoder;
  uint64_t skip;
  bool open;
  bool ended = false;
};

uint64_t CBzip2BlockReader::BlockBound(int level) {
  return static_cast<uint64_t>(std::clamp(level, 1, 9)) * LevelBytes * LongestCodeBits / 8 + TablesBytes;
}

CBzip2BlockReader::CBzip2BlockReader(Input input, int threads)
    : input_(std::move(input)), workers_(std::make_unique<CBzip2Workers>(threads)) {
  const size_t n = static_cast<size_t>(workers_->threads());
  // While the oldest block is decoded the others go on with one more each behind it, and two
  // let the caller take the next one meanwhile: a worker that the machine holds back a while
  // (other programs on its core) then stalls none of the others. Each block in the ring holds
  // up to OutputLimit of data.
  ringSize_ = n > 1 ? n + std::min<size_t>(n, 16) + 2 : 1;
}

CBzip2BlockReader::~CBzip2BlockReader() { close(); }

void CBzip2BlockReader::close() {
  workers_->stop();
  continuation_.reset();
  phase_ = Phase::Ended;
}

bool CBzip2BlockReader::fail() {
  failed_ = true;
  phase_ = Phase::Ended;
  return false;
}

// Reads one more piece of the file; false once it has ended (eight zero bytes are put behind
// its end then, for the scan to look past it).
bool CBzip2BlockReader::readMore() {
  if (inputEnded_) return false;
  trim();
  // The buffer only grows (and is zeroed only as it grows): a pipe hands over a little at a
  // time, and each read costs no more than the bytes it brings.
  int64_t n = -1;
  try {
    if (raw_.size() < rawSize_ + InputSize + PaddingBytes) raw_.resize(rawSize_ + InputSize + PaddingBytes);
    n = input_(raw_.data() + rawSize_, InputSize);
  } catch (const std::bad_alloc&) {
    n = -1;
  }
  if (n <= 0) {
    std::memset(raw_.data() + rawSize_, 0, PaddingBytes);
    inputEnded_ = true;
    return false;
  }
  rawSize_ += static_cast<size_t>(n);
  taken_ += static_cast<uint64_t>(n);
  return true;
}

// The bytes a magic may begin in that can be looked at now: those whose next seven are read.
uint64_t CBzip2BlockReader::scannable() const {
  return inputEnded_ ? taken_ : taken_ >= 7 ? taken_ - 7 : 0;
}

// Scans on, reading more when all that was read is scanned; false once the whole file is.
bool CBzip2BlockReader::scanMore(bool pause) {
  if (scanByte_ >= scannable() && !readMore() && scanByte_ >= scannable()) return false;
  scan(pause);
  return true;
}

// Looks for magics in the bytes read. Pausing stops behind the first magic that fills the ring.
void CBzip2BlockReader::scan(bool pause) {
  const CMagicFilter& filter = Filter();
  const uint64_t toByte = scannable();
  for (uint64_t at = scanByte_; at < toByte; ++at) {
    const unsigned char* p = raw_.data() + (at - rawBase_);
    if (!filter.mayBegin(p)) continue;
    const uint64_t word = BigEndian64(p);
    for (int shift = 0; shift < 8; ++shift) {
      const uint64_t bits = (word >> (16 - shift)) & 0xFFFFFFFFFFFF;
      const uint64_t bit = at * 8 + static_cast<uint64_t>(shift);
      if ((bits == BlockMagic || bits == EndMagic) && bit + MagicBits <= taken_ * 8) {
        found(bit, bits == EndMagic);
      }
    }
    if (pause && jobs_.size() >= ringSize_) {
      scanByte_ = at + 1;
      return;
    }
  }
  scanByte_ = std::max(scanByte_, toByte);
}

// A magic at bit: a stream header just before it gives the level of what follows, and the piece
// from the magic before it becomes a job.
void CBzip2BlockReader::found(uint64_t bit, bool end) {
  if ((bit & 7) == 0 && bit / 8 >= rawBase_ + HeaderBytes) {
    const unsigned char* h = raw_.data() + (bit / 8 - HeaderBytes - rawBase_);
    if (h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9') scanLevel_ = h[3] - '0';
  }
  const Candidate candidate{bit, end, scanLevel_};
  if (!candidates_.empty()) makeJob(candidates_.back(), candidate);
  candidates_.push_back(candidate);
}

// A job for the piece between two magics, when it could be a block. Scans that may not pause
// (the chain looking for a block's end) make jobs only up to twice the ring, so that a file
// dense with magics cannot heap them up.
void CBzip2BlockReader::makeJob(const Candidate& from, const Candidate& to) {
  if (from.end || to.bit - from.bit < SmallestBlockBits ||
      to.bit - from.bit > BlockBound(from.level) * 8 || from.bit / 8 < rawBase_ ||
      jobs_.size() >= 2 * ringSize_) {
    return;
  }
  std::unique_ptr<Job> job = newJob();
  job->prepare(raw_.data(), rawBase_, from.bit, to.bit, from.level, to.end, false);
  jobs_.push_back(std::move(job));
  workers_->submit(*jobs_.back());
}

std::unique_ptr<CBzip2BlockReader::Job> CBzip2BlockReader::newJob() {
  if (spare_.empty()) return std::make_unique<Job>();
  std::unique_ptr<Job> job = std::move(spare_.back());
  spare_.pop_back();
  return job;
}

// A job goes back for the next piece; the few spare ones a burst of false magics left behind
// are let go.
void CBzip2BlockReader::release(std::unique_ptr<Job> job) {
  if (job && spare_.size() < SpareJobs) spare_.push_back(std::move(job));
}

// Keeps the workers busy: scans on while fewer than jobs are in flight and the file read ahead
// of the block being delivered is not too far ahead.
void CBzip2BlockReader::scanAhead(size_t jobs) {
  const uint64_t aheadLimit = ringSize_ * (uint64_t{1} << 20) + InputSize;
  while (jobs_.size() < jobs && taken_ - std::min(taken_, cur_ / 8) < aheadLimit && scanMore(true)) {
  }
}

// Drops the bytes of the file no longer needed: those before the chain's position, before the
// last magic found (the start of the next job) and before the scan.
void CBzip2BlockReader::trim() {
  uint64_t keep = phase_ == Phase::StreamStart ? streamByte_ : cur_ / 8;
  if (!candidates_.empty()) keep = std::min(keep, candidates_.back().bit / 8);
  keep = std::min(keep, scanByte_);
  // A stream header just before the next magic is looked at when the magic is found.
  keep = keep >= HeaderBytes ? keep - HeaderBytes : 0;
  if (keep <= rawBase_) return;
  const size_t drop = static_cast<size_t>(keep - rawBase_);
  if (drop < rawSize_ / 2 && drop < InputSize) return;
  std::memmove(raw_.data(), raw_.data() + drop, rawSize_ - drop);
  rawSize_ -= drop;
  rawBase_ = keep;
}

bool CBzip2BlockReader::ensureBytes(uint64_t endByte) {
  while (taken_ < endByte) {
    if (!readMore()) return false;
  }
  return true;
}

uint64_t CBzip2BlockReader::bitsAt(uint64_t bit, int count) const {
  return GetBits(raw_.data(), bit - rawBase_ * 8, count);
}

void CBzip2BlockReader::dropJobsBefore(uint64_t bit) {
  while (!jobs_.empty() && jobs_.front()->start < bit) {
    workers_->wait(*jobs_.front());
    release(std::move(jobs_.front()));
    jobs_.pop_front();
  }
  while (candidates_.size() > 1 && candidates_.front().bit < bit) candidates_.pop_front();
}

int64_t CBzip2BlockReader::read(void* out, size_t length) {
  auto* to = static_cast<unsigned char*>(out);
  size_t delivered = 0;
  while (delivered < length) {
    if (delivering_) {
      if (offset_ < delivering_->outSize) {
        const size_t n = std::min(length - delivered, delivering_->outSize - offset_);
        std::memcpy(to + delivered, delivering_->out.get() + offset_, n);
        offset_ += n;
        delivered += n;
        continue;
      }
      if (!delivering_->whole) {
        int64_t n = -1;
        try {
          if (!continuation_) {
            continuation_ = std::make_unique<Continuation>(workers_->callerMemory(), *delivering_);
          }
          n = continuation_->next(to + delivered, length - delivered);
        } catch (const std::bad_alloc&) {
          n = -1;
        }
        if (n > 0) {
          delivered += static_cast<size_t>(n);
          continue;
        }
        continuation_.reset();
        if (n < 0) {
          fail();
          delivering_.reset();
          break;
        }
      }
      release(std::move(delivering_));
      delivering_.reset();
    }
    if (phase_ == Phase::Ended || !advance()) break;
  }
  if (delivered > 0) return static_cast<int64_t>(delivered);
  return failed_ ? -1 : 0;
}

// Moves the chain on to the next block and makes it the one delivered; false at the end of the
// content or at damage.
bool CBzip2BlockReader::advance() {
  try {
    for (;;) {
      switch (phase_) {
        case Phase::StreamStart:
          if (!startStream()) return false;
          break;
        case Phase::Block:
          return nextBlock();
        case Phase::StreamEnd:
          if (!endStream()) return false;
          break;
        case Phase::Ended:
          return false;
      }
    }
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

// At a stream's header: the level, and the first magic right behind it. Behind the last stream
// the file may end, or hold nothing but zeros; anything else there is damage.
bool CBzip2BlockReader::startStream() {
  ensureBytes(streamByte_ + HeaderBytes);
  const unsigned char* h = raw_.data() + (streamByte_ - rawBase_);
  const bool header = taken_ >= streamByte_ + HeaderBytes && h[0] == 'B' && h[1] == 'Z' &&
                      h[2] == 'h' && h[3] >= '1' && h[3] <= '9';
  if (!header) {
    if (firstStream_) return fail();
    for (uint64_t at = streamByte_;; ++at) {
      if (at == taken_) {
        streamByte_ = at;
        if (!readMore()) break;
      }
      if (raw_[static_cast<size_t>(at - rawBase_)] != 0) return fail();
    }
    phase_ = Phase::Ended;
    return false;
  }
  level_ = h[3] - '0';
  firstStream_ = false;
  combined_ = 0;
  const uint64_t first = (streamByte_ + HeaderBytes) * 8;
  cur_ = first;
  dropJobsBefore(first);
  while (scanByte_ <= first / 8 && scanMore(false)) {
  }
  for (const Candidate& c : candidates_) {
    if (c.bit == first) {
      phase_ = c.end ? Phase::StreamEnd : Phase::Block;
      return true;
    }
  }
  return fail();
}

// At a stream's end magic: its CRC must be the blocks' combined; the next stream begins at the
// next byte.
bool CBzip2BlockReader::endStream() {
  const uint64_t crcEnd = cur_ + MagicBits + CrcBits;
  if (!ensureBytes((crcEnd + 7) / 8)) return fail();
  if (bitsAt(cur_ + MagicBits, CrcBits) != combined_) return fail();
  streamByte_ = (crcEnd + 7) / 8;
  phase_ = Phase::StreamStart;
  return true;
}

// The job that begins at bit, once the magic after it has been found; null when there is none
// (the piece was too short or too long for a block, or no magic follows within a block's reach).
CBzip2BlockReader::Job* CBzip2BlockReader::jobAt(uint64_t bit) {
  const uint64_t reach = bit + BlockBound(level_) * 8 + MagicBits;
  for (;;) {
    dropJobsBefore(bit);
    if (!jobs_.empty()) return jobs_.front()->start == bit ? jobs_.front().get() : nullptr;
    if (candidates_.back().bit > bit) return nullptr;
    if (scanByte_ * 8 > reach || !scanMore(false)) return nullptr;
  }
}

bool CBzip2BlockReader::nextBlock() {
  // The first block is often all a caller reads (detection reads the first bytes, then closes):
  // one block for each worker then, decoded side by side, costs it no time; the whole ring
  // once a second block is asked for.
  scanAhead(blocksTaken_ == 0 ? static_cast<size_t>(workers_->threads()) : ringSize_);
  if (Job* job = jobAt(cur_)) {
    workers_->wait(*job);
    if (job->ok && job->level == level_) {
      std::unique_ptr<Job> taken = std::move(jobs_.front());
      jobs_.pop_front();
      take(std::move(taken));
      return true;
    }
  }
  // The piece from here did not decode: the block's end lies further on, behind a magic inside
  // it, or the block is damaged.
  Candidate end{};
  if (!locateEnd(cur_, level_, end)) return fail();
  std::unique_ptr<Job> job = newJob();
  const bool open = end.bit == taken_ * 8 && !end.end;
  job->prepare(raw_.data(), rawBase_, cur_, end.bit, level_, end.end, open);
  job->run(workers_->callerMemory());
  if (!job->ok) {
    release(std::move(job));
    return fail();
  }
  take(std::move(job));
  if (open) {
    // The whole block is there, but the file ends inside the stream's end: its data is
    // delivered, and the damage after it.
    failed_ = true;
    phase_ = Phase::Ended;
  }
  return true;
}

// Makes job the one delivered and moves the chain to its end.
void CBzip2BlockReader::take(std::unique_ptr<Job> job) {
  combined_ = (combined_ << 1 | combined_ >> 31) ^ job->crc;
  cur_ = job->end;
  phase_ = job->endsStream ? Phase::StreamEnd : Phase::Block;
  delivering_ = std::move(job);
  offset_ = 0;
  ++blocksTaken_;
}

// Finds where the block that begins at start ends: it is fed to a decoder up to each magic
// after it in turn, and the first magic by which the decoder has begun to give data (which it
// does only once the block's last symbol is read) ends it. When no magic follows and the file
// ends, the block may still be whole: end is then the file's end, and no end magic follows.
// False when the block cannot end within a block's reach: it is damaged.
bool CBzip2BlockReader::locateEnd(uint64_t start, int level, Candidate& end) {
  const uint64_t reach = start + BlockBound(level) * 8;
  while (scanByte_ * 8 < reach + MagicBits && scanMore(false)) {
  }
  CDecoder decoder(workers_->callerMemory());
  if (!decoder.ready()) return false;
  const unsigned char header[HeaderBytes] = {'B', 'Z', 'h', static_cast<unsigned char>('0' + level)};
  decoder.feed(header, HeaderBytes);
  unsigned char out[256];
  size_t made = 0;
  if (decoder.step(out, sizeof out, made) != BZ_OK) return false;
  std::vector<unsigned char> chunk(ScratchSize);
  uint64_t fed = 0;   // bytes of the shifted block given to the decoder
  // Gives the decoder the shifted block up to byte upTo: 1 once it has begun to give data, 0
  // when it wants more, -1 on damage.
  auto feedTo = [&](uint64_t upTo) {
    while (fed < upTo) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(upTo - fed, ScratchSize));
      ShiftBytes(chunk.data(), raw_.data() + (start / 8 + fed - rawBase_), n, static_cast<int>(start & 7));
      fed += n;
      decoder.feed(chunk.data(), n);
      while (decoder.pending() > 0) {
        const size_t before = decoder.pending();
        if (decoder.step(out, sizeof out, made) != BZ_OK) return -1;
        if (made > 0) return 1;
        if (decoder.pending() == before) return -1;
      }
      if (decoder.step(out, sizeof out, made) != BZ_OK) return -1;
      if (made > 0) return 1;
    }
    return 0;
  };
  for (const Candidate& c : candidates_) {
    if (c.bit <= start) continue;
    if (c.bit > reach) return false;
    const int state = feedTo((c.bit - start + 7) / 8);
    if (state < 0) return false;
    if (state > 0) {
      end = c;
      return true;
    }
  }
  // No magic after it: a file cut inside the stream's end still holds a whole block. The
  // padding behind the file's last byte is given only when the block is not whole without it.
  if (!inputEnded_ || taken_ * 8 > reach) return false;
  const uint64_t bits = taken_ * 8 - start;
  int state = feedTo(bits / 8);
  if (state == 0 && bits % 8 != 0) state = feedTo(bits / 8 + 1);
  if (state <= 0) return false;
  end = Candidate{taken_ * 8, false, level};
  return true;
}
