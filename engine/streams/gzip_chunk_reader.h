// CGzipChunkReader: the content of a data member that carries a chunk index (gzip_index.h),
// inflated chunk by chunk on worker threads and handed out in order.
//
// The calling thread reads each chunk's deflate bytes from the source, in order, into a slot of
// a fixed ring, and a worker inflates it on its own (a full flush starts every chunk). A chunk is
// handed out only once it is checked whole: its inflate took exactly the bytes the index gives
// and ended there (at a flush point, or with the final block for the last chunk), made exactly
// its content length and nothing more, and its CRC-32 is the index's. So an index that is wrong,
// cut or lying is damage, never wrong data. The CRC-32 of everything handed out is kept for the
// member's trailer, which the caller checks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/streams/gzip_index.h"
#include "engine/streams/gzip_inflater.h"

class CByteSource;

class CGzipChunkReader {
public:
  // The most workers; more than the cores only adds hand-overs.
  static constexpr int MaxThreads = 8;

  // The data member's deflate data begin with the headLength bytes at head (what reading the
  // member's header took in beyond it; copied) and go on where source stands; source outlives
  // the reader. threads workers (clamped to 0..MaxThreads); with none, or when none can be had,
  // the calling thread inflates each chunk as it comes to it.
  CGzipChunkReader(CByteSource& source, const unsigned char* head, size_t headLength,
                   const GzipIndex& index, InflateEngine engine, int threads);
  ~CGzipChunkReader();
  CGzipChunkReader(const CGzipChunkReader&) = delete;
  CGzipChunkReader& operator=(const CGzipChunkReader&) = delete;

  enum class Next { Chunk, End, Failed };
  // The next chunk's content, checked: data points at it until the next call. End once every
  // chunk was handed out (the source then stands at the member's trailer); Failed when a chunk
  // failed its checks or could not be read, and ever after.
  Next next(const unsigned char*& data, size_t& size);

  // True once the last chunk was handed out.
  bool done() const { return next_ == index_.chunks.size(); }
  // The member's trailer, read behind the last chunk: false when the data ended first.
  bool trailer(uint32_t& crc, uint32_t& length) const;
  // Ends the workers; the chunk handed out last stays readable.
  void stopWorkers();

  // The CRC-32 and length of the content handed out so far.
  uint32_t crc() const { return crc_; }
  uint64_t length() const { return length_; }

private:
  enum class State { Free, Queued, Done, Failed };
  struct Slot {
    std::vector<unsigned char> in;
    std::unique_ptr<unsigned char[]> out;
    size_t chunk = 0;
    size_t made = 0;
    State state = State::Free;   // under mutex_ once workers run
  };

  bool take(unsigned char* out, size_t length);
  void feed();
  void startWorkers();
  void work();
  // Inflates and checks the slot's chunk: Done or Failed.
  State inflateChunk(CInflater& inflater, Slot& slot) const;

  CByteSource& source_;
  std::vector<unsigned char> head_;
  size_t headAt_ = 0;
  unsigned char trailer_[8] = {};
  bool trailerRead_ = false;
  const GzipIndex& index_;
  InflateEngine engine_;
  int threads_;
  bool started_ = false;

  std::vector<Slot> ring_;
  size_t fed_ = 0;          // chunks whose bytes were read into the ring
  size_t next_ = 0;         // the chunk handed out next
  int held_ = -1;           // the slot handed out last, free at the next call
  bool failed_ = false;
  uint32_t crc_ = 0;
  uint64_t length_ = 0;

  std::unique_ptr<CInflater> inline_;   // the calling thread's, made on use
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;        // a slot was queued, or the workers are to stop
  std::condition_variable done_;        // a slot was inflated
  std::deque<size_t> queue_;
  bool stopping_ = false;
};
