// The gzip member written block by block on workers, with its full flushes and chunk index.
#include "engine/streams/gzip_block_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/streams/crc32.h"
#include "platform/platform.h"

static_assert(CGzipBlockWriter::BlockSize == size_t(1) << GzipIndex::BlockShift,
              "the index counts chunks in the writer's blocks");

namespace {

constexpr int RawDeflateBits = -15;    // no zlib or gzip wrapper: the member is framed here
constexpr int GzipDeflateBits = 31;    // 15 with the gzip wrapper, for the library's header
constexpr int MemoryLevel = 8;         // zlib's gzip writer's
constexpr size_t HeaderSize = 10;      // a header without name, comment or extra field

void PutLittleEndian(unsigned char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The member header zlib's own gzip writer puts in front at this level: the extra-flags byte
// tells the level class and the system byte is the library's build, so both come from zlib.
std::vector<unsigned char> LibraryHeader(int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, GzipDeflateBits, MemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  unsigned char member[64];
  z.next_out = member;
  z.avail_out = sizeof member;
  int result = deflate(&z, Z_FINISH);
  size_t made = sizeof member - z.avail_out;
  deflateEnd(&z);
  if (result != Z_STREAM_END || made < HeaderSize) return {};
  return std::vector<unsigned char>(member, member + HeaderSize);
}

}  // namespace

CGzipBlockWriter::CGzipBlockWriter(Output output, int level)
    : output_(std::move(output)), level_(level), header_(LibraryHeader(level)) {}

CGzipBlockWriter::~CGzipBlockWriter() {
  finish();
  if (inlineReady_) deflateEnd(inline_.get());
}

void CGzipBlockWriter::setThreads(int threads) {
  if (ring_.empty()) threads_ = std::clamp(threads, 1, MaxThreads);
}

// Deflates one block into its out: dictionary, input, then a sync flush or the stream's end.
bool CGzipBlockWriter::Compress(z_stream& z, Block& block) {
  try {
    if (deflateReset(&z) != Z_OK) return false;
    if (block.dictionary > 0 &&
        deflateSetDictionary(&z, block.data.get() + DictionarySize - block.dictionary,
                             static_cast<uInt>(block.dictionary)) != Z_OK) {
      return false;
    }
    unsigned char* input = block.data.get() + DictionarySize;
    block.crc = Crc32(0, input, block.size);
    z.next_in = input;
    z.avail_in = static_cast<uInt>(block.size);
    // The bound covers a whole stream; a sync flush adds an empty stored block of 5 bytes.
    block.out.resize(deflateBound(&z, static_cast<uLong>(block.size)) + 16);
    size_t made = 0;
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      z.next_out = block.out.data() + made;
      z.avail_out = static_cast<uInt>(block.out.size() - made);
      int result = deflate(&z, flush);
      made = block.out.size() - z.avail_out;
      if (result == Z_STREAM_ERROR) return false;
      if (block.last ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
      if (z.avail_out != 0) return false;   // no progress with room left: zlib is stuck
      block.out.resize(block.out.size() * 2);
    }
    block.out.resize(made);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CGzipBlockWriter::makeRing() {
  // Blocks compress at different speeds (text against incompressible stretches): while the
  // oldest is still being compressed the others go on with up to three blocks each behind it
  // (24 in all at most), and two more let the caller fill the next block meanwhile. One thread
  // needs the block before for its dictionary and the one being filled.
  const size_t threads = static_cast<size_t>(threads_);
  ring_.resize(threads > 1 ? threads + std::min<size_t>(3 * threads, 24) + 2 : 2);
}

// Makes the next block of the ring the one being filled, writing out the oldest while the ring
// is full, and primes it with the end of the block before. False once the member failed.
bool CGzipBlockWriter::acquire() {
  if (ring_.empty()) makeRing();
  while (!failed_ && inFlight_ >= ring_.size()) writeOldest(true);
  if (failed_) return false;
  const size_t index = (oldest_ + inFlight_) % ring_.size();
  Block& block = ring_[index];
  if (!block.data) block.data.reset(new unsigned char[DictionarySize + BlockSize]);
  block.size = 0;
  block.dictionary = 0;
  block.last = false;
  // Every ChunkBlocks-th block starts without a dictionary: a full flush point, from which a
  // reader with the index inflates a chunk on a thread of its own. Measured: one such point per
  // MiB costs some 0.07% of the output.
  if (blocksQueued_ % GzipIndex::ChunkBlocks != 0) {
    // The block before stays in the ring until this one is queued, and is only read meanwhile.
    const Block& before = ring_[(index + ring_.size() - 1) % ring_.size()];
    block.dictionary = std::min(DictionarySize, before.size);
    std::memcpy(block.data.get() + DictionarySize - block.dictionary,
                before.data.get() + DictionarySize + before.size - block.dictionary, block.dictionary);
  }
  block.state = State::Filling;
  filling_ = static_cast<int>(index);
  return true;
}

// Hands the block being filled to a worker, or compresses it here when none runs and none is
// wanted: with one thread, or for the last block of an input that never filled a block.
void CGzipBlockWriter::queue(bool last) {
  Block& block = ring_[static_cast<size_t>(filling_)];
  const size_t index = static_cast<size_t>(filling_);
  block.last = last;
  filling_ = -1;
  ++inFlight_;
  ++blocksQueued_;
  if (threads_ > 1 && !(last && workers_.empty())) {
    std::unique_lock<std::mutex> lock(mutex_);
    block.state = State::Queued;
    queue_.push_back(index);
    if (idle_ < static_cast<int>(queue_.size()) && static_cast<int>(workers_.size()) < threads_) {
      try {
        platform::CWorkerSignalsScope held;
        workers_.emplace_back(&CGzipBlockWriter::work, this);
      } catch (const std::system_error&) {
        // No more threads: the ones running will do, and with none the block is done here.
      }
    }
    if (!workers_.empty()) {
      lock.unlock();
      work_.notify_one();
      return;
    }
    queue_.pop_back();
  }
  if (!inline_) {
    inline_ = std::make_unique<z_stream>();
    inlineReady_ = deflateInit2(inline_.get(), level_, Z_DEFLATED, RawDeflateBits, MemoryLevel,
                                Z_DEFAULT_STRATEGY) == Z_OK;
  }
  const bool compressed = inlineReady_ && Compress(*inline_, block);
  std::lock_guard<std::mutex> lock(mutex_);
  block.state = compressed ? State::Done : State::Failed;
}

// Writes out the oldest block in flight once it is compressed (waiting for it when asked to).
// False when it is not ready and no wait was asked, or there is none.
bool CGzipBlockWriter::writeOldest(bool wait) {
  if (inFlight_ == 0) return false;
  Block& block = ring_[oldest_];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&block] { return block.state == State::Done || block.state == State::Failed; };
    if (!wait && !ready()) return false;
    done_.wait(lock, ready);
  }
  if (block.state == State::Failed) {
    failed_ = true;
  } else if (!failed_) {
    if (emit(block.out.data(), block.out.size())) {
      crc_ = crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.size));
      index_.add(block.out.size(), static_cast<uint32_t>(block.crc), block.size);
    }
  }
  block.out.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    block.state = State::Free;
  }
  oldest_ = (oldest_ + 1) % ring_.size();
  --inFlight_;
  return true;
}

// Output in order, the header first; a failure fails the member.
bool CGzipBlockWriter::emit(const unsigned char* data, size_t length) {
  if (failed_) return false;
  if (!headerWritten_) {
    headerWritten_ = true;
    if (!output_(header_.data(), header_.size())) failed_ = true;
  }
  if (!failed_ && length > 0 && !output_(data, length)) failed_ = true;
  return !failed_;
}

bool CGzipBlockWriter::write(const void* data, size_t length) {
  if (finished_ || failed_ || !valid()) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  try {
    while (length > 0) {
      if (filling_ < 0 && !acquire()) return false;
      Block& block = ring_[static_cast<size_t>(filling_)];
      const size_t n = std::min(length, BlockSize - block.size);
      std::memcpy(block.data.get() + DictionarySize + block.size, in, n);
      block.size += n;
      position_ += n;
      in += n;
      length -= n;
      if (block.size == BlockSize) {
        queue(false);
        while (writeOldest(false)) {
        }
      }
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool CGzipBlockWriter::finish() {
  if (finished_) return answer_;
  finished_ = true;
  if (valid() && !failed_) {
    try {
      if (filling_ >= 0 || acquire()) queue(true);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    while (!failed_ && writeOldest(true)) {
    }
  }
  stopWorkers();
  if (valid() && !failed_) {
    unsigned char trailer[8];
    PutLittleEndian(trailer, static_cast<uint32_t>(crc_));
    PutLittleEndian(trailer + 4, static_cast<uint32_t>(position_));
    if (emit(trailer, sizeof trailer)) {
      const std::vector<unsigned char> index = index_.finish(header_.size());
      if (!index.empty()) emit(index.data(), index.size());
    }
  }
  answer_ = valid() && !failed_;
  return answer_;
}

// Waits for the next queued block and compresses it, until the writer stops.
void CGzipBlockWriter::work() {
  z_stream z{};
  const bool ready =
      deflateInit2(&z, level_, Z_DEFLATED, RawDeflateBits, MemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) break;
    Block& block = ring_[queue_.front()];
    queue_.pop_front();
    lock.unlock();
    const bool compressed = ready && Compress(z, block);
    lock.lock();
    block.state = compressed ? State::Done : State::Failed;
    done_.notify_all();
  }
  lock.unlock();
  if (ready) deflateEnd(&z);
}

// Blocks still queued are dropped (only a failed member leaves any); blocks being compressed
// are finished first.
void CGzipBlockWriter::stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}
