// CBzip2BlockWriter: content cut where libbz2 fills a block, each block compressed on a worker.
#include "engine/streams/bzip2_block_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

// On Windows the library's header brings windows.h along; it stays inside this file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <bzlib.h>

namespace {

constexpr size_t LevelBytes = 100000;   // a level's block holds level x this many bytes
constexpr size_t BlockSlack = 19;       // the library's block stops this far short of it
constexpr int WorkFactor = 30;          // the library's default
constexpr int LongestRun = 255;         // the run-length step's longest run
constexpr int CountedRun = 4;           // runs from this length on take 4 bytes and a count

}  // namespace

CBzip2BlockMeter::CBzip2BlockMeter(int level)
    : limit_(static_cast<size_t>(std::clamp(level, 1, 9)) * LevelBytes - BlockSlack) {}

void CBzip2BlockMeter::reset() {
  committed_ = 0;
  byte_ = -1;
  run_ = 0;
}

// The library's step, counted: a byte that ends a run of one adds that byte; a byte that ends a
// longer run, or a run at its longest, adds the run (1 to 3 bytes as they are, 4 and a count
// from 4 on). The library looks at the block's fill before each byte it takes.
size_t CBzip2BlockMeter::take(const unsigned char* data, size_t length) {
  size_t i = 0;
  // Most bytes differ from the one before and each adds one byte: eight such at a time, while
  // the block cannot fill among them (a zero byte of the xor with the bytes one further on is
  // a byte equal to the one before it).
  constexpr uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
  while (run_ == 1 && length - i >= 8 && committed_ + 8 < limit_) {
    uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = word << 8 | data[i + static_cast<size_t>(k)];
    const uint64_t differences = word ^ (word << 8 | static_cast<uint64_t>(byte_));
    if ((differences - Ones) & ~differences & Highs) break;
    committed_ += 8;
    byte_ = data[i + 7];
    i += 8;
  }
  for (; i < length; ++i) {
    if (committed_ >= limit_) return i;
    const int c = data[i];
    if (c != byte_ && run_ == 1) {
      ++committed_;
      byte_ = c;
    } else if (c != byte_ || run_ == LongestRun) {
      if (byte_ >= 0) committed_ += run_ < CountedRun ? static_cast<size_t>(run_) : CountedRun + 1;
      byte_ = c;
      run_ = 1;
    } else {
      ++run_;
    }
  }
  return length;
}

CBzip2BlockWriter::CBzip2BlockWriter(Output output, int level)
    : output_(std::move(output)), level_(std::clamp(level, 1, 9)), meter_(level_) {}

CBzip2BlockWriter::~CBzip2BlockWriter() { finish(); }

void CBzip2BlockWriter::setThreads(int threads) {
  if (!workers_) threads_ = std::clamp(threads, 1, MaxThreads);
}

// Compresses the input as one whole stream into out, which grows when the library's bound
// falls short.
void CBzip2BlockWriter::Block::run(CBzip2Memory& memory) {
  ok = false;
  outSize = 0;
  bz_stream z{};
  z.bzalloc = CBzip2Memory::Allocate;
  z.bzfree = CBzip2Memory::Release;
  z.opaque = &memory;
  if (BZ2_bzCompressInit(&z, level, 0, WorkFactor) != BZ_OK) return;
  try {
    // The library's own bound for a buffer compressed at once: 1% more and 600 bytes.
    const size_t bound = input.size() + input.size() / 100 + 600;
    if (outCapacity < bound) {
      out.reset();
      out.reset(new unsigned char[bound]);
      outCapacity = bound;
    }
    z.next_in = reinterpret_cast<char*>(input.data());
    z.avail_in = static_cast<unsigned>(input.size());
    for (;;) {
      z.next_out = reinterpret_cast<char*>(out.get() + outSize);
      z.avail_out = static_cast<unsigned>(outCapacity - outSize);
      const int result = BZ2_bzCompress(&z, BZ_FINISH);
      outSize = outCapacity - z.avail_out;
      if (result == BZ_STREAM_END) {
        ok = true;
        break;
      }
      if (result != BZ_FINISH_OK) break;
      if (z.avail_out == 0) {
        std::unique_ptr<unsigned char[]> larger(new unsigned char[outCapacity * 2]);
        std::memcpy(larger.get(), out.get(), outSize);
        out = std::move(larger);
        outCapacity *= 2;
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  BZ2_bzCompressEnd(&z);
}

// Makes the next block of the ring the one being filled, writing out the oldest while the ring
// is full. False once the output failed.
bool CBzip2BlockWriter::acquire() {
  if (!workers_) {
    workers_ = std::make_unique<CBzip2Workers>(threads_);
    // While the oldest block is compressed the others go on with one more each behind it, and
    // two let the caller fill the next one meanwhile: a worker that the machine holds back a
    // while (other programs on its core) then stalls none of the others. Measured with four
    // threads on a busy machine: 8% faster than the threads and three, at 60 MB.
    const size_t threads = static_cast<size_t>(threads_);
    ring_.resize(threads > 1 ? threads + std::min<size_t>(threads, 16) + 2 : 1);
  }
  while (!failed_ && inFlight_ >= ring_.size()) writeOldest(true);
  if (failed_) return false;
  std::unique_ptr<Block>& slot = ring_[(oldest_ + inFlight_) % ring_.size()];
  if (!slot) slot = std::make_unique<Block>();
  slot->level = level_;
  slot->input.clear();
  slot->input.reserve(level_ * LevelBytes);
  filling_ = slot.get();
  meter_.reset();
  return true;
}

void CBzip2BlockWriter::queue() {
  Block& block = *filling_;
  filling_ = nullptr;
  ++inFlight_;
  ++blocksQueued_;
  workers_->submit(block);
}

// Writes out the oldest block in flight once it is compressed (waiting for it when asked to).
// False when it is not ready and no wait was asked, or there is none.
bool CBzip2BlockWriter::writeOldest(bool wait) {
  if (inFlight_ == 0) return false;
  Block& block = *ring_[oldest_];
  if (wait) {
    workers_->wait(block);
  } else if (!workers_->done(block)) {
    return false;
  }
  if (!block.ok) failed_ = true;
  if (!failed_ && !output_(block.out.get(), block.outSize)) failed_ = true;
  oldest_ = (oldest_ + 1) % ring_.size();
  --inFlight_;
  return true;
}

bool CBzip2BlockWriter::write(const void* data, size_t length) {
  if (finished_ || failed_) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  const size_t inputLimit = RunInputLimit * level_ * LevelBytes;
  try {
    while (length > 0) {
      if (!filling_ && !acquire()) return false;
      Block& block = *filling_;
      const size_t offered = std::min(length, inputLimit - block.input.size());
      const size_t taken = meter_.take(in, offered);
      block.input.insert(block.input.end(), in, in + taken);
      position_ += taken;
      in += taken;
      length -= taken;
      if (meter_.full() || block.input.size() == inputLimit) {
        // The run the library would carry on begins the next piece (the input limit is the
        // writer's own cut, where the library's end of input closes the run in the block).
        const size_t carried = meter_.carried();
        unsigned char run[256];
        std::memcpy(run, block.input.data() + block.input.size() - carried, carried);
        block.input.resize(block.input.size() - carried);
        queue();
        while (writeOldest(false)) {
        }
        if (carried > 0) {
          if (!acquire()) return false;
          filling_->input.assign(run, run + carried);
          meter_.take(run, carried);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool CBzip2BlockWriter::finish() {
  if (finished_) return answer_;
  finished_ = true;
  if (!failed_) {
    try {
      // The last piece, unless it is empty behind others; an empty input is one empty stream.
      if (filling_ && (!filling_->input.empty() || blocksQueued_ == 0)) {
        queue();
      } else if (!filling_ && blocksQueued_ == 0 && acquire()) {
        queue();
      }
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    while (!failed_ && writeOldest(true)) {
    }
  }
  // Blocks still in flight after a failure are dropped; the workers finish what they began.
  if (workers_) workers_->stop();
  answer_ = !failed_;
  return answer_;
}
