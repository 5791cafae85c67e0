// Read-ahead for compressed streams: a second thread decompresses the next pieces while the
// reader writes out the last ones, so that decompressing and writing files overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/streams/stream.h"

class CReadAheadStream : public CStream {
public:
  // Takes over an open reading stream; start() begins reading it ahead.
  explicit CReadAheadStream(std::unique_ptr<CStream> inner);
  ~CReadAheadStream() override;

  // False when no thread can be had; the stream is then read directly, as if unwrapped.
  bool start();
  // Gives the stream back (after stopping the thread): what WithReadAhead keeps without one.
  std::unique_ptr<CStream> release();

  bool close() override;
  // As the stream's: a move back stops the reading, is made on the stream itself, and reading
  // starts again from there; without it, it is refused before anything read ahead is dropped.
  bool canSeekBack() const override { return inner_ && inner_->canSeekBack(); }
  bool readsAPipe() const override { return inner_ && inner_->readsAPipe(); }
  CompressionCode compressionCode() const override { return inner_->compressionCode(); }
  std::string extractedName() const override { return inner_->extractedName(); }
  int64_t uncompressedSize() const override { return inner_->uncompressedSize(); }
  int64_t storedTime() const override { return inner_->storedTime(); }
  // The inner stream's, once the failure it met has been handed over.
  StreamRefusal refusal() const override { return inner_ ? inner_->refusal() : StreamRefusal{}; }
  // Where the thread's reading has got: ahead of what was delivered by at most the pieces held.
  int64_t sourcePosition() const override;

protected:
  // As the stream's own read: what its content holds, fewer at its end, -1 once it failed.
  int readContent(void* buffer, int length) override;
  // Forward moves consume what was read ahead.
  int64_t seekContent(int64_t target) override;

private:
  static constexpr int PieceSize = 256 * 1024;
  static constexpr int PieceCount = 4;
  // A piece is filled in reads of this size, with a look at stopping_ between them, so that
  // stopping (a cancelled command closing its archive) waits for one such read at most.
  static constexpr int ReadSize = 64 * 1024;

  struct Piece {
    std::unique_ptr<char[]> data;
    int size = 0;   // what the stream's read answered for it
  };

  void stop();
  void produce();
  // Waits for the next piece; false once the stream has no more (end or failure).
  bool nextPiece();
  int64_t advance(char* out, int64_t count);

  std::unique_ptr<CStream> inner_;
  Piece pieces_[PieceCount];
  std::mutex mutex_;
  std::condition_variable changed_;
  int filled_ = 0;        // pieces read ahead and not yet taken, from next_
  int next_ = 0;          // the piece the reader takes next
  bool ended_ = false;    // the producer has stopped: the stream ended, failed or was stopped
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> sourcePosition_{-1};
  bool failed_ = false;   // the stream answered -1
  std::thread producer_;
  bool direct_ = true;    // no thread runs: reads and seeks go to the stream itself

  // The reader's own piece, taken out of the ring.
  int current_ = -1;
  int offset_ = 0;
};

// Wraps a compressed reading stream in read-ahead; any other stream (or one for which no thread
// can be had) comes back as it is.
std::unique_ptr<CStream> WithReadAhead(std::unique_ptr<CStream> stream);
