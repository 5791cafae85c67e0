// The indexed member's chunks inflated on workers, checked whole, and handed out in order.
#include "engine/streams/gzip_chunk_reader.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "engine/streams/byte_source.h"
#include "engine/streams/crc32.h"
#include "platform/platform.h"

namespace {

// Slots in flight: one per worker and two more, so that the workers go on while the caller
// empties one slot and the calling thread reads the next chunk into another; fewer for the
// larger chunks of a very large member, so that the ring stays within some 40 MiB.
size_t RingSize(int threads, uint64_t chunkContent) {
  const size_t wanted = static_cast<size_t>(std::max(threads, 1)) + 2;
  const size_t fits = static_cast<size_t>((40u << 20) / (2 * chunkContent));
  return std::max<size_t>(2, std::min(wanted, fits));
}

}  // namespace

CGzipChunkReader::CGzipChunkReader(CByteSource& source, const unsigned char* head, size_t headLength,
                                   const GzipIndex& index, InflateEngine engine, int threads)
    : source_(source), head_(head, head + headLength), index_(index), engine_(engine),
      threads_(std::clamp(threads, 0, MaxThreads)) {}

// The next length bytes of the member: what the header's reading took in first, then the source.
bool CGzipChunkReader::take(unsigned char* out, size_t length) {
  const size_t fromHead = std::min(length, head_.size() - headAt_);
  std::copy(head_.begin() + static_cast<std::ptrdiff_t>(headAt_),
            head_.begin() + static_cast<std::ptrdiff_t>(headAt_ + fromHead), out);
  headAt_ += fromHead;
  const int64_t rest = static_cast<int64_t>(length - fromHead);
  return rest == 0 || source_.read(out + fromHead, rest) == rest;
}

bool CGzipChunkReader::trailer(uint32_t& crc, uint32_t& length) const {
  if (!trailerRead_) return false;
  crc = length = 0;
  for (int i = 3; i >= 0; --i) {
    crc = (crc << 8) | trailer_[i];
    length = (length << 8) | trailer_[4 + i];
  }
  return true;
}

CGzipChunkReader::~CGzipChunkReader() { stopWorkers(); }

void CGzipChunkReader::stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void CGzipChunkReader::startWorkers() {
  started_ = true;
  try {
    ring_.resize(RingSize(threads_, index_.chunkContent()));
    for (Slot& slot : ring_) slot.out.reset(new unsigned char[index_.chunkContent()]);
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return;
  }
  // With one thread the calling thread inflates: a worker would only add a hand-over.
  if (threads_ < 2) return;
  for (int i = 0; i < threads_; ++i) {
    try {
      // A worker never takes the command's Ctrl-C (platform.h).
      platform::CWorkerSignalsScope held;
      workers_.emplace_back(&CGzipChunkReader::work, this);
    } catch (const std::system_error&) {
      break;   // the ones running will do; with none, the calling thread inflates
    }
  }
}

// Reads the deflate bytes of the chunks that have a free slot, in order.
void CGzipChunkReader::feed() {
  while (!failed_ && fed_ < index_.chunks.size() && fed_ < next_ + ring_.size()) {
    Slot& slot = ring_[fed_ % ring_.size()];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (slot.state != State::Free) return;
    }
    const size_t length = index_.chunks[fed_].compressed;
    State state = State::Queued;
    try {
      slot.in.resize(length);
      // A file that ends before the index says it does, or a read that failed, fails the chunk.
      if (!take(slot.in.data(), length)) state = State::Failed;
    } catch (const std::bad_alloc&) {
      state = State::Failed;
    }
    slot.chunk = fed_++;
    if (fed_ == index_.chunks.size() && state == State::Queued) {
      trailerRead_ = take(trailer_, sizeof trailer_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    slot.state = state;
    if (state == State::Queued && !workers_.empty()) {
      queue_.push_back(static_cast<size_t>(&slot - ring_.data()));
      work_.notify_one();
    }
  }
}

CGzipChunkReader::State CGzipChunkReader::inflateChunk(CInflater& inflater, Slot& slot) const {
  if (!inflater.ready() || !inflater.reset()) return State::Failed;
  const bool last = slot.chunk + 1 == index_.chunks.size();
  const uint64_t content = index_.contentOf(slot.chunk);
  const unsigned char* in = slot.in.data();
  size_t inLength = slot.in.size();
  unsigned char* out = slot.out.get();
  size_t outLength = static_cast<size_t>(content);
  CInflater::Status status = CInflater::Status::Progress;
  // Until the input is taken or the room is full: no call may stall with both left.
  while (status == CInflater::Status::Progress && (inLength > 0 || outLength > 0)) {
    const size_t before = inLength + outLength;
    status = inflater.inflate(in, inLength, out, outLength);
    if (inLength + outLength == before) break;
  }
  slot.made = static_cast<size_t>(content) - outLength;
  if (status == CInflater::Status::Damaged || inLength != 0 || outLength != 0) return State::Failed;
  if (last ? status != CInflater::Status::End : status != CInflater::Status::Progress) return State::Failed;
  // Nothing may be left inside the bytes taken: the chunk ends where the index says.
  if (!last && !inflater.atFlushPoint()) return State::Failed;
  if (Crc32(0, slot.out.get(), slot.made) != index_.chunks[slot.chunk].crc) return State::Failed;
  return State::Done;
}

void CGzipChunkReader::work() {
  std::unique_ptr<CInflater> inflater;
  try {
    inflater = MakeInflater(engine_);
  } catch (const std::bad_alloc&) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Slot& slot = ring_[queue_.front()];
    queue_.pop_front();
    lock.unlock();
    const State state = inflater ? inflateChunk(*inflater, slot) : State::Failed;
    lock.lock();
    slot.state = state;
    done_.notify_all();
  }
}

CGzipChunkReader::Next CGzipChunkReader::next(const unsigned char*& data, size_t& size) {
  if (!started_) startWorkers();
  if (held_ >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_[static_cast<size_t>(held_)].state = State::Free;
    held_ = -1;
  }
  if (failed_) return Next::Failed;
  if (next_ == index_.chunks.size()) return Next::End;
  feed();
  Slot& slot = ring_[next_ % ring_.size()];
  State state;
  if (workers_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state = slot.state;
    }
    if (state == State::Queued) {
      try {
        if (!inline_) inline_ = MakeInflater(engine_);
        state = inflateChunk(*inline_, slot);
      } catch (const std::bad_alloc&) {
        state = State::Failed;
      }
    }
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&slot] { return slot.state == State::Done || slot.state == State::Failed; });
    state = slot.state;
  }
  if (state != State::Done) {
    failed_ = true;
    stopWorkers();
    return Next::Failed;
  }
  held_ = static_cast<int>(next_ % ring_.size());
  ++next_;
  crc_ = static_cast<uint32_t>(
      crc32_combine(crc_, index_.chunks[slot.chunk].crc, static_cast<z_off_t>(slot.made)));
  length_ += slot.made;
  data = slot.out.get();
  size = slot.made;
  return Next::Chunk;
}
