// CBzip2BlockWriter: bzip2 data made block by block, the blocks spread over worker threads.
//
// The input is cut into pieces that each fill one libbz2 block of the level, and every piece is
// compressed on its own as a complete bzip2 stream (header, one block, end of stream). The
// streams written one after another are what every bzip2 reader takes as one file (bzip2,
// pbzip2 and lbzip2 write such files themselves). The bytes depend only on the input and the
// level, never on the number of threads or on how the input was handed over.
//
// Where a piece ends: libbz2 counts its block in bytes after a first run-length step (a run of
// four to 255 equal bytes becomes those four and a count), and once level x 100,000 - 19 of
// those are taken it compresses the block, the run it was still counting going on into the next
// block. The writer counts the same way and ends a piece just there, so a piece never spills
// into a second block and, on ordinary data, each block is the very block `bzip2 -N` makes of
// those bytes: the file is larger than bzip2's only by each stream's header and end (14 bytes
// and the padding to a byte). Data that the run-length step shrinks (long runs of one byte)
// would let a block take tens of megabytes of input; a piece also ends at RunInputLimit x
// level x 100,000 bytes, so the memory in flight stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/streams/bzip2_workers.h"

// Where libbz2's block of a level is full: fed the bytes of a block, take answers how many of
// them the library takes in before the block is full, and carried() how many of those, at the
// end, are a run it was still counting, which it moves on to the next block.
class CBzip2BlockMeter {
public:
  explicit CBzip2BlockMeter(int level);
  // How many of the length bytes the library takes in; fewer than length once the block is full.
  size_t take(const unsigned char* data, size_t length);
  bool full() const { return committed_ >= limit_; }
  // Once full: the bytes at the end of those taken that begin the next block.
  size_t carried() const { return full() ? static_cast<size_t>(run_) : 0; }
  void reset();

private:
  size_t limit_;
  size_t committed_ = 0;   // bytes of the block, without the open run
  int byte_ = -1;          // the open run's byte, -1 for none
  int run_ = 0;
};

class CBzip2BlockWriter {
public:
  static constexpr int MaxThreads = CBzip2Workers::MaxThreads;
  // Measured on a mixed tar of 256 MiB (binaries with runs of zeros, texts, compressed files)
  // at level 9: most of bzip2 -9's 263 blocks take more than 900,000 input bytes (up to 6.7
  // MB), so pieces of at most level x 100,000 bytes would make 299 blocks; at twice that, 261 of
  // the 266 pieces are bzip2's own blocks (5 end at the limit), and the archive is 0.015% larger
  // than bzip2 -9's.
  static constexpr size_t RunInputLimit = 2;

  // Where the compressed bytes go, in order; false when they could not all be written.
  using Output = std::function<bool(const unsigned char* data, size_t length)>;

  // level 1 to 9 (clamped; bzip2 -N's block of N x 100,000 bytes).
  CBzip2BlockWriter(Output output, int level);
  // Finishes when finish() was not called (its answer is lost then).
  ~CBzip2BlockWriter();
  CBzip2BlockWriter(const CBzip2BlockWriter&) = delete;
  CBzip2BlockWriter& operator=(const CBzip2BlockWriter&) = delete;

  // The number of compressing threads, 1 to MaxThreads (clamped): 1 compresses on the calling
  // thread. Takes effect when given before the first write.
  void setThreads(int threads);

  // Takes all length bytes: true, or false once the output has failed (a block the library
  // could not compress, an output that failed, no memory). At most a fixed number of blocks is
  // in flight (twice the threads and two, at most the threads and 18).
  bool write(const void* data, size_t length);

  // Compresses the rest as the last block and writes it, then joins every worker. An empty input
  // gives the one empty stream bzip2 makes of an empty file. False when anything failed on the
  // way. A second call gives the first one's answer.
  bool finish();

  // Uncompressed bytes taken so far.
  uint64_t position() const { return position_; }

private:
  struct Block : CBzip2Task {
    void run(CBzip2Memory& memory) override;
    int level = 9;
    std::vector<unsigned char> input;
    std::unique_ptr<unsigned char[]> out;
    size_t outCapacity = 0;
    size_t outSize = 0;
    bool ok = false;
  };

  bool acquire();
  void queue();
  bool writeOldest(bool wait);

  Output output_;
  int level_;
  int threads_ = 1;
  CBzip2BlockMeter meter_;
  std::unique_ptr<CBzip2Workers> workers_;
  std::vector<std::unique_ptr<Block>> ring_;
  size_t oldest_ = 0;     // the block written out next
  size_t inFlight_ = 0;   // blocks handed over and not yet written, from oldest_
  Block* filling_ = nullptr;
  uint64_t blocksQueued_ = 0;

  bool failed_ = false;
  bool finished_ = false;
  bool answer_ = false;
  uint64_t position_ = 0;
};
