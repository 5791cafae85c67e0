// CGzipBlockWriter: one gzip member whose deflate data is made block by block, the blocks spread
// over worker threads.
//
// The input is cut into blocks of BlockSize bytes at fixed offsets. Each block is deflated on
// its own with zlib, primed with the DictionarySize bytes of input before it, and ended on a
// byte boundary (a sync flush; the last block, which may be empty, finishes the deflate stream),
// so the pieces joined in order are one ordinary deflate stream that every reader takes. The
// CRC-32 of the whole is combined from the blocks'. The bytes depend only on the input and the
// level, never on the number of threads or on how the input was handed over: one thread
// compresses the same blocks on the calling thread.
//
// Every eighth block starts without a dictionary (a full flush point), and behind the member
// goes an empty one that holds the chunk index (gzip_index.h) when the content fills at least
// two chunks and the index costs no more than a thousandth of the member: every gzip reader reads
// the file as the one member's content, and kelpa's inflates its chunks on several threads.
//
// The member header is the one zlib's gzip writer makes at the same level (asked of zlib itself,
// so the extra-flags and system bytes are the library's), the trailer is CRC-32 and length.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/streams/gzip_index.h"

struct z_stream_s;   // zlib's z_stream

class CGzipBlockWriter {
public:
  // Measured: 128 KiB blocks keep the output within 0.1% of one zlib stream, and each block is
  // milliseconds of work, far more than handing it to a thread costs.
  static constexpr size_t BlockSize = 128 * 1024;
  static constexpr size_t DictionarySize = 32 * 1024;
  static constexpr int MaxThreads = 64;

  // Where the compressed bytes go, in order; false when they could not all be written.
  using Output = std::function<bool(const unsigned char* data, size_t length)>;

  // level 0 to 9, or -1 for zlib's default (6).
  CGzipBlockWriter(Output output, int level);
  // Finishes the member when finish() was not called (its answer is lost then).
  ~CGzipBlockWriter();
  CGzipBlockWriter(const CGzipBlockWriter&) = delete;
  CGzipBlockWriter& operator=(const CGzipBlockWriter&) = delete;

  // False when zlib refused the level; nothing can be written then.
  bool valid() const { return !header_.empty(); }

  // The number of compressing threads, 1 to MaxThreads (clamped): 1 compresses on the calling
  // thread. Takes effect when given before the first write. Workers are started only as blocks
  // wait for them, so an input of less than one block never starts a thread.
  void setThreads(int threads);

  // Takes all length bytes: true, or false once the member has failed (a block zlib could not
  // compress, an output that failed, no memory). At most a fixed number of blocks is in flight
  // (four times the threads and two, at most the threads and 26), so the memory used does not
  // grow with the input.
  bool write(const void* data, size_t length);

  // Compresses the rest as the last block, writes it, the trailer and the index member, and
  // joins every worker.
  // False when anything failed on the way. A second call gives the first one's answer.
  bool finish();

  // Uncompressed bytes taken so far.
  uint64_t position() const { return position_; }

private:
  enum class State { Free, Filling, Queued, Done, Failed };
  struct Block {
    std::unique_ptr<unsigned char[]> data;   // DictionarySize bytes of dictionary, then input
    size_t dictionary = 0;
    size_t size = 0;
    bool last = false;
    std::vector<unsigned char> out;
    unsigned long crc = 0;
    State state = State::Free;   // changed under mutex_ once workers run
  };

  static bool Compress(z_stream_s& z, Block& block);

  void makeRing();
  bool acquire();
  void queue(bool last);
  bool writeOldest(bool wait);
  bool emit(const unsigned char* data, size_t length);
  void work();
  void stopWorkers();

  Output output_;
  int level_;
  int threads_ = 1;
  std::vector<unsigned char> header_;

  std::vector<Block> ring_;
  size_t oldest_ = 0;      // the block written out next
  size_t inFlight_ = 0;    // blocks queued or compressed and not yet written, from oldest_
  int filling_ = -1;       // the block taking input, or -1
  uint64_t blocksQueued_ = 0;

  std::unique_ptr<z_stream_s> inline_;   // the calling thread's deflate, made on use
  bool inlineReady_ = false;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;      // a block was queued, or the workers are to stop
  std::condition_variable done_;      // a block was compressed
  std::deque<size_t> queue_;          // blocks waiting for a worker, oldest first
  int idle_ = 0;
  bool stopping_ = false;

  CGzipIndexBuilder index_;
  bool headerWritten_ = false;
  bool failed_ = false;
  bool finished_ = false;
  bool answer_ = false;
  unsigned long crc_ = 0;
  uint64_t position_ = 0;
};
