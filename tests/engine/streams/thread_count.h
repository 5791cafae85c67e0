// The threads of the test process, for the tests that hold the streams' workers to being joined
// on every path.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace streams_test {

// The threads of this process (Linux); -1 where it cannot be told.
inline int ThreadCount() {
#ifdef __linux__
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
#else
  return -1;
#endif
}

// Workers end as they are joined; the count is back at once, but allow the system a moment.
inline void ExpectThreadsBackTo(int before) {
  if (before < 0) return;
  int now = ThreadCount();
  for (int i = 0; i < 100 && now != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ThreadCount();
  }
  EXPECT_EQ(now, before);
}

}  // namespace streams_test
