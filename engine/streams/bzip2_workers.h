// What the bzip2 block writer and block reader share: the library's memory kept from one block
// to the next, and the worker threads that run the blocks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The memory of one thread's libbz2 streams, kept for the next stream of that thread. Every
// block is a stream of its own, and a level-9 compressor asks for some 7.5 MB at each init (a
// decompressor 3.6 MB once it has seen the block header); taken fresh from the system each time,
// those pages fault in anew for every block. Put Allocate, Release and this object into a
// bz_stream's bzalloc, bzfree and opaque before its init. Allocate answers null when memory runs
// out, which the library reports as BZ_MEM_ERROR.
class CBzip2Memory {
public:
  CBzip2Memory() = default;
  ~CBzip2Memory();
  CBzip2Memory(const CBzip2Memory&) = delete;
  CBzip2Memory& operator=(const CBzip2Memory&) = delete;

  static void* Allocate(void* opaque, int items, int size);
  static void Release(void* opaque, void* pointer);

private:
  // A stream takes at most four allocations (the compressor's state, its two arrays and its
  // frequency table); more kept would only hold memory of a level no longer in use.
  static constexpr size_t KeptMax = 6;
  std::vector<void*> kept_;   // released blocks, each with its size in front
};

// One block's work for a worker: it runs once, on a worker or on the thread that hands it over.
class CBzip2Task {
public:
  virtual ~CBzip2Task() = default;
  // memory belongs to the thread that runs the task, for its libbz2 streams.
  virtual void run(CBzip2Memory& memory) = 0;

private:
  friend class CBzip2Workers;
  bool done_ = false;   // under the workers' mutex
};

// Worker threads that run tasks in the order they are handed over. Threads are started only as
// tasks wait for them, so a short input never starts one; with one thread every task runs on the
// caller's thread. The destructor joins every thread.
class CBzip2Workers {
public:
  static constexpr int MaxThreads = 64;

  // threads 1 to MaxThreads (clamped).
  explicit CBzip2Workers(int threads);
  ~CBzip2Workers();
  CBzip2Workers(const CBzip2Workers&) = delete;
  CBzip2Workers& operator=(const CBzip2Workers&) = delete;

  int threads() const { return threads_; }

  // Hands the task over; it must stay in place until done() or stop(). With one thread, or when
  // no worker runs and none can be started, the task runs here before submit returns.
  void submit(CBzip2Task& task);
  // Whether the task has run, without waiting; and waiting until it has.
  bool done(const CBzip2Task& task);
  void wait(const CBzip2Task& task);
  // Drops the tasks no worker has begun (they never become done), waits for those running and
  // joins every thread. Tasks submitted afterwards run on the caller's thread.
  void stop();

  // The calling thread's memory, for its own streams.
  CBzip2Memory& callerMemory() { return callerMemory_; }

private:
  void work();
  void finish(CBzip2Task& task);

  const int threads_;
  CBzip2Memory callerMemory_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;   // a task was queued, or the workers are to stop
  std::condition_variable done_;   // a task has run
  std::deque<CBzip2Task*> queue_;
  int idle_ = 0;
  bool stopping_ = false;
};
