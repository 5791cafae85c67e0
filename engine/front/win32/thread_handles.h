// Owners of the Win32 objects by which the front end's threads wait for each other: a thread
// and an event. Every wait on them blocks in the kernel; nothing polls.
#pragma once

#include <windows.h>

// A thread of this process. Whoever owns one waits for its end before letting it go (join, or
// the destructor), so that nothing the thread still uses can go first.
class CThread {
public:
  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  ~CThread() { join(); }

  // Starts body(parameter) on a new thread with the default stack size. False when the thread
  // could not be made (nothing runs then) or one is still owned.
  bool start(LPTHREAD_START_ROUTINE body, void* parameter) {
    if (handle_) return false;
    handle_ = CreateThread(nullptr, 0, body, parameter, 0, nullptr);
    return handle_ != nullptr;
  }
  // True from a successful start until join.
  bool joinable() const { return handle_ != nullptr; }
  // Signalled once the thread has ended.
  HANDLE handle() const { return handle_; }
  // Blocks until the thread has ended and closes its handle; nothing when none is owned.
  void join() {
    if (!handle_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

private:
  HANDLE handle_ = nullptr;
};

// A manual-reset event: once set, it stays set (and every wait on it returns) until reset.
class CEvent {
public:
  CEvent() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  ~CEvent() {
    if (handle_) CloseHandle(handle_);
  }

  // False when the system could not make the event; it must not be waited on then.
  bool valid() const { return handle_ != nullptr; }
  void set() { SetEvent(handle_); }
  void reset() { ResetEvent(handle_); }
  HANDLE handle() const { return handle_; }

private:
  HANDLE handle_;
};
