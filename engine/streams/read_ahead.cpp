// CReadAheadStream: the next pieces of a compressed stream decompressed on a thread of its own.
#include "engine/streams/read_ahead.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

CReadAheadStream::CReadAheadStream(std::unique_ptr<CStream> inner)
    : inner_(std::move(inner)) {
  path_ = inner_->pathName();
  for (Piece& piece : pieces_) piece.data.reset(new char[PieceSize]);
}

CReadAheadStream::~CReadAheadStream() { close(); }

bool CReadAheadStream::start() {
  filled_ = 0;
  next_ = 0;
  ended_ = failed_ = false;
  stopping_ = false;
  sourcePosition_ = inner_->sourcePosition();
  current_ = -1;
  offset_ = 0;
  try {
    platform::CWorkerSignalsScope held;
    producer_ = std::thread(&CReadAheadStream::produce, this);
  } catch (const std::system_error&) {
    direct_ = true;
    return false;
  }
  direct_ = false;
  return true;
}

void CReadAheadStream::stop() {
  if (producer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    producer_.join();
  }
  direct_ = true;
}

std::unique_ptr<CStream> CReadAheadStream::release() {
  stop();
  return std::move(inner_);
}

// Fills free pieces in ring order until the stream ends or fails, or stop() asks. What was
// read ahead and not taken is dropped on a stop, as whole pieces are: the stream is then ahead
// of the content position, which only an absolute seek (the one stop() is followed by) puts
// right.
void CReadAheadStream::produce() {
  int slot = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The reader's own piece is out of the ring until it asks for the next one.
      changed_.wait(lock, [this] { return stopping_ || filled_ + (current_ >= 0) < PieceCount; });
      if (stopping_) break;
    }
    int n = 0;
    bool ended = false;
    while (n < PieceSize && !stopping_) {
      const int want = std::min(ReadSize, PieceSize - n);
      const int got = inner_->read(pieces_[slot].data.get() + n, want);
      if (got < 0) {
        n = -1;
        break;
      }
      n += got;
      sourcePosition_ = inner_->sourcePosition();
      if (got < want) {
        ended = true;
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (n >= 0 && n < PieceSize && !ended) break;  // stopped part-way
      pieces_[slot].size = n;
      ++filled_;
      if (n < PieceSize) {
        failed_ = n < 0;
        break;
      }
    }
    changed_.notify_all();
    slot = (slot + 1) % PieceCount;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool CReadAheadStream::nextPiece() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (current_ >= 0) {
    // Hand the finished piece back to the producer.
    current_ = -1;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return filled_ > 0 || ended_; });
  if (filled_ == 0) return false;
  current_ = next_;
  next_ = (next_ + 1) % PieceCount;
  --filled_;
  offset_ = 0;
  return true;
}

// Moves up to count bytes on through the pieces, copying them to out when it is given; the
// number of bytes moved, fewer only where the stream ended or failed.
int64_t CReadAheadStream::advance(char* out, int64_t count) {
  int64_t moved = 0;
  while (moved < count) {
    if (current_ >= 0 && offset_ < std::max(pieces_[current_].size, 0)) {
      int n = static_cast<int>(std::min<int64_t>(count - moved, pieces_[current_].size - offset_));
      if (out) {
        std::memcpy(out + moved, pieces_[current_].data.get() + offset_, static_cast<size_t>(n));
      }
      offset_ += n;
      moved += n;
      continue;
    }
    // A short piece is the last one: the stream ended, or failed, there.
    if ((current_ >= 0 && pieces_[current_].size < PieceSize) || !nextPiece()) break;
  }
  return moved;
}

int CReadAheadStream::readContent(void* buffer, int length) {
  if (!inner_) return -1;
  if (direct_) return inner_->read(buffer, length);
  if (length <= 0) return 0;
  int delivered = static_cast<int>(advance(static_cast<char*>(buffer), length));
  if (delivered == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return -1;
  }
  return delivered;
}

int64_t CReadAheadStream::seekContent(int64_t target) {
  if (!inner_) return -1;
  const int64_t here = contentPosition();
  if (direct_) {
    // The stream stands where this one does: it answers for itself, and on failure its own
    // position tells where both stand.
    return inner_->seek(target, SEEK_SET) == target ? target : inner_->position();
  }
  // Skipped bytes are passed over in the pieces, never copied.
  if (target > here) return here + advance(nullptr, target - here);
  stop();
  // Where the stream stands now is where reading ahead starts again from, whatever it answered.
  const int64_t at = inner_->seek(target, SEEK_SET) == target ? target : inner_->position();
  start();
  return at;
}

int64_t CReadAheadStream::sourcePosition() const {
  return direct_ ? (inner_ ? inner_->sourcePosition() : -1) : sourcePosition_.load();
}

bool CReadAheadStream::close() {
  if (!inner_) return true;
  stop();
  bool finished = inner_->close();
  inner_.reset();
  return finished;
}

std::unique_ptr<CStream> WithReadAhead(std::unique_ptr<CStream> stream) {
  if (!stream || stream->compressionCode() == CompressionCode::None) return stream;
  auto ahead = std::make_unique<CReadAheadStream>(std::move(stream));
  if (!ahead->start()) return ahead->release();
  return ahead;
}
