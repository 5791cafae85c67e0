// CBzip2BlockReader: the content of any bzip2 file, its blocks decoded on worker threads.
//
// A bzip2 block is not aligned to a byte and its length is written nowhere; it begins with the
// 48-bit magic 0x314159265359 and ends where the next block's magic or the end-of-stream magic
// 0x177245385090 begins. The reader finds every such magic at any bit offset as it takes the
// file in, and hands the bits from one magic to the next to a worker as a one-block stream
// rebuilt around them: "BZh" and the stream's level, the block shifted to a byte boundary, the
// end-of-stream magic and, as the stream's CRC, the block's own. libbz2 decodes that stream,
// checking the block's CRC, that the block ends exactly where the rebuilt end begins, and that
// its size fits the level.
//
// A magic may also turn up inside a block's coded bits (by chance, or because the data was made
// so: the block's table of the byte values in use is plain bits). Blocks are therefore taken in
// a chain from the stream header: a block counts only where the block before it ended, and a
// piece that does not decode from a start in the chain is followed further, to the magic behind
// the one it ended at, until the block's true end is found. Decoding that runs ahead from a
// false start is thrown away. At the end of each stream its CRC is checked against the blocks'
// (each rotated left by one and xored in, as bzip2 combines them); streams follow one another as
// one content, and only zero bytes may follow the last.
//
// Damage shows where a serial decode would meet it, yet a block's data is delivered only once
// the whole block has been checked: read delivers every block before the damaged one and then
// -1, from then on. So does a file cut short.
//
// Memory stays bounded: a ring of blocks in flight (twice the threads and two); the file read
// ahead of the block being delivered only as far as they reach; and no block longer than a
// block of the level can be (every symbol at the longest code the library accepts, with room
// for its tables), so a file that lacks the next magic is refused as damaged at that distance
// rather than read on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/streams/bzip2_workers.h"

class CBzip2BlockReader {
public:
  // The file is taken in pieces of this size.
  static constexpr size_t InputSize = 256 * 1024;
  // A block's data is kept whole up to this size; a block that decodes to more (long runs of a
  // byte make up to 46 MB of one 900 kB block) is checked whole by its worker and delivered
  // from OutputLimit on by decoding it again on the calling thread, so the ring's memory stays
  // bounded. Measured on a mixed tar of 256 MiB at level 9: half the blocks decode to less than
  // 0.96 MB, 98% to less than 1.3 MB, and 2 of 263 to more than 2 MiB.
  static constexpr size_t OutputLimit = 2 << 20;
  static constexpr int MaxThreads = CBzip2Workers::MaxThreads;

  // Reads up to length bytes of the file into buffer: the count, 0 at its end, -1 when it
  // cannot be read (taken as the file ending there).
  using Input = std::function<int64_t(void* buffer, size_t length)>;

  // threads 1 to MaxThreads (clamped); with 1 every block is decoded on the calling thread.
  CBzip2BlockReader(Input input, int threads);
  ~CBzip2BlockReader();
  CBzip2BlockReader(const CBzip2BlockReader&) = delete;
  CBzip2BlockReader& operator=(const CBzip2BlockReader&) = delete;

  // Up to length content bytes into out: the count, fewer only at the end of the content or
  // before damage; 0 at the end; -1 once damage was met and nothing before it is left.
  int64_t read(void* out, size_t length);
  // True once damage (or a cut) was met.
  bool damaged() const { return failed_; }
  // Bytes of the file taken in so far.
  uint64_t sourcePosition() const { return taken_; }
  // Stops and joins the workers; reading ends.
  void close();

  // The largest number of bytes a block of the level can occupy in the file.
  static uint64_t BlockBound(int level);

private:
  struct Candidate {
    uint64_t bit;   // where the magic begins, in bits from the file's start
    bool end;       // the end-of-stream magic, else a block's
    int level;      // of the stream header last seen before it
  };
  struct Job;
  struct Continuation;
  enum class Phase { StreamStart, Block, StreamEnd, Ended };

  bool advance();
  bool readMore();
  uint64_t scannable() const;
  bool scanMore(bool pause);
  void scan(bool pause);
  void found(uint64_t bit, bool end);
  void makeJob(const Candidate& from, const Candidate& to);
  void scanAhead(size_t jobs);
  bool ensureBytes(uint64_t endByte);
  uint64_t bitsAt(uint64_t bit, int count) const;
  bool startStream();
  bool endStream();
  bool nextBlock();
  Job* jobAt(uint64_t bit);
  bool locateEnd(uint64_t start, int level, Candidate& end);
  std::unique_ptr<Job> newJob();
  void take(std::unique_ptr<Job> job);
  void release(std::unique_ptr<Job> job);
  void dropJobsBefore(uint64_t bit);
  void trim();
  bool fail();

  Input input_;
  std::unique_ptr<CBzip2Workers> workers_;
  size_t ringSize_;

  // The file from rawBase_ on, as far as it has been read (with eight zero bytes behind the end
  // once it has ended, so that the scan may look past it).
  std::vector<unsigned char> raw_;
  size_t rawSize_ = 0;       // bytes of it that hold the file
  uint64_t rawBase_ = 0;
  uint64_t taken_ = 0;       // bytes of the file read
  bool inputEnded_ = false;
  uint64_t scanByte_ = 0;    // the next byte at which a magic may begin, not yet looked at
  int scanLevel_ = 9;
  std::deque<Candidate> candidates_;   // from the chain's position on, in file order

  std::deque<std::unique_ptr<Job>> jobs_;   // handed to workers, in file order
  std::vector<std::unique_ptr<Job>> spare_;

  Phase phase_ = Phase::StreamStart;
  uint64_t streamByte_ = 0;   // StreamStart: where the stream header is looked for
  bool firstStream_ = true;
  uint64_t cur_ = 0;          // Block: where the next block begins; StreamEnd: its magic
  int level_ = 9;
  uint32_t combined_ = 0;
  uint64_t blocksTaken_ = 0;

  std::unique_ptr<Job> delivering_;   // the block whose data read hands out
  size_t offset_ = 0;
  std::unique_ptr<Continuation> continuation_;
  bool failed_ = false;
};
