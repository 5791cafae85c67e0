// The worker threads and the kept library memory that the bzip2 writer and reader share.
#include "engine/streams/bzip2_workers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/platform.h"

namespace {

// In front of every block: its size, kept at an alignment that suits any type the library puts
// in it.
constexpr size_t Header = 16;

// Copied out with memcpy because the block is raw memory; expects the start of the malloc block,
// not the pointer the library holds.
size_t SizeOf(void* block) {
  size_t size;
  std::memcpy(&size, block, sizeof size);
  return size;
}

}  // namespace

CBzip2Memory::~CBzip2Memory() {
  for (void* block : kept_) std::free(block);
}

void* CBzip2Memory::Allocate(void* opaque, int items, int size) {
  auto& memory = *static_cast<CBzip2Memory*>(opaque);
  if (items <= 0 || size <= 0) return nullptr;
  // Widened before multiplying, so the product is not computed in int.
  const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
  // Newest first, and only an exact size matches; erase keeps the rest in release order, which
  // Release relies on to drop the oldest.
  for (size_t i = memory.kept_.size(); i-- > 0;) {
    void* block = memory.kept_[i];
    if (SizeOf(block) == bytes) {
      memory.kept_.erase(memory.kept_.begin() + static_cast<std::ptrdiff_t>(i));
      return static_cast<char*>(block) + Header;
    }
  }
  void* block = std::malloc(bytes + Header);
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  return static_cast<char*>(block) + Header;
}

void CBzip2Memory::Release(void* opaque, void* pointer) {
  if (!pointer) return;
  auto& memory = *static_cast<CBzip2Memory*>(opaque);
  void* block = static_cast<char*>(pointer) - Header;
  try {
    // With six blocks kept, a seventh release frees the one at the front, the longest unused.
    if (memory.kept_.size() >= KeptMax) {
      std::free(memory.kept_.front());
      memory.kept_.erase(memory.kept_.begin());
    }
    memory.kept_.push_back(block);
  } catch (...) {
    // push_back could not grow the list, so the block is not in it and is freed here; no exception
    // passes into the C library.
    std::free(block);
  }
}

CBzip2Workers::CBzip2Workers(int threads) : threads_(std::clamp(threads, 1, MaxThreads)) {}

CBzip2Workers::~CBzip2Workers() { stop(); }

void CBzip2Workers::submit(CBzip2Task& task) {
  if (threads_ > 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    task.done_ = false;
    if (!stopping_) {
      queue_.push_back(&task);
      // A woken worker counts as idle until it holds the mutex: with one idle and two tasks
      // queued, 1 < 2 starts another thread.
      if (idle_ < static_cast<int>(queue_.size()) && static_cast<int>(workers_.size()) < threads_) {
        try {
          // Ctrl-C is for a thread of the command, never a worker's.
          platform::CWorkerSignalsScope held;
          workers_.emplace_back(&CBzip2Workers::work, this);
        } catch (const std::system_error&) {
          // No more threads: the ones running will do, and with none the task runs here.
        }
      }
      if (!workers_.empty()) {
        lock.unlock();
        work_.notify_one();
        return;
      }
      // The mutex has been held since the push, so the last entry is still this task.
      queue_.pop_back();
    }
  }
  task.run(callerMemory_);
  finish(task);
}

bool CBzip2Workers::done(const CBzip2Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return task.done_;
}

void CBzip2Workers::wait(const CBzip2Task& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  // All waiters share done_, so each checks its own task again after a wake-up.
  done_.wait(lock, [&task] { return task.done_; });
}

void CBzip2Workers::finish(CBzip2Task& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task.done_ = true;
  }
  done_.notify_all();
}

void CBzip2Workers::work() {
  CBzip2Memory memory;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) break;
    CBzip2Task& task = *queue_.front();
    queue_.pop_front();
    lock.unlock();
    task.run(memory);
    lock.lock();
    // Set under the mutex as the worker's last access to the task, whose owner may then reuse it.
    task.done_ = true;
    done_.notify_all();
  }
}

void CBzip2Workers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  // Joined without the mutex, which the workers need to see stopping_ and leave.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}
