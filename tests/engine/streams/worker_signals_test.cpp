// The streams' worker threads hold Ctrl-C back, so that the terminal's handler runs on a thread
// of the command: read off /proc, where the kernel shows each thread's blocked signals.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/streams/bzip2_block_writer.h"
#include "engine/streams/gzip_block_writer.h"

namespace {

// The SigBlk masks of every thread of the process but the calling one.
std::vector<unsigned long long> OtherThreadsBlocked() {
  std::vector<unsigned long long> masks;
  const std::string self = std::to_string(gettid());
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return masks;
  while (dirent* e = readdir(tasks)) {
    const std::string id = e->d_name;
    if (id == "." || id == ".." || id == self) continue;
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.compare(0, 7, "SigBlk:") == 0) masks.push_back(std::stoull(line.substr(7), nullptr, 16));
    }
  }
  closedir(tasks);
  return masks;
}

// A writer with threads, given enough data to start several workers and then finished.
struct ThreadedWriter {
  const char* name;
  std::function<void(const std::function<void()>& whileRunning)> run;
};

TEST(WorkerSignals, WorkersHoldCtrlCBackAndTheCallerKeepsItsMask) {
  const std::vector<ThreadedWriter> writers = {
      {"gzip",
       [](const std::function<void()>& whileRunning) {
         CGzipBlockWriter writer([](const unsigned char*, size_t) { return true; }, 1);
         writer.setThreads(4);
         const std::string data(CGzipBlockWriter::BlockSize * 12, 'k');
         ASSERT_TRUE(writer.write(data.data(), data.size()));
         whileRunning();
         EXPECT_TRUE(writer.finish());
       }},
      {"bzip2",
       [](const std::function<void()>& whileRunning) {
         CBzip2BlockWriter writer([](const unsigned char*, size_t) { return true; }, 1);
         writer.setThreads(4);
         // Varied bytes, so that the library's first run-length step leaves a block its size.
         std::string data(100000 * 12, '\0');
         for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
         ASSERT_TRUE(writer.write(data.data(), data.size()));
         whileRunning();
         EXPECT_TRUE(writer.finish());
       }},
  };
  for (const ThreadedWriter& w : writers) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
    ASSERT_FALSE(sigismember(&before, SIGINT));
    const std::vector<unsigned long long> earlier = OtherThreadsBlocked();
    w.run([&] {
      std::vector<unsigned long long> masks = OtherThreadsBlocked();
      EXPECT_GT(masks.size(), earlier.size()) << w.name << ": the writer started workers";
      for (unsigned long long mask : masks) {
        EXPECT_NE(mask & (1ull << (SIGINT - 1)), 0u) << w.name << " " << std::hex << mask;
      }
    });
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
    EXPECT_FALSE(sigismember(&after, SIGINT)) << w.name;
  }
}

}  // namespace
