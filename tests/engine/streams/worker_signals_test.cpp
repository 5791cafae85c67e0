// The streams' worker threads hold Ctrl-C back, so that the terminal's handler runs on a thread
// of the command: read off /proc, where the kernel shows each thread's blocked signals.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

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

TEST(WorkerSignals, GzipWorkersHoldCtrlCBackAndTheCallerKeepsItsMask) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
  ASSERT_FALSE(sigismember(&before, SIGINT));
  const std::vector<unsigned long long> earlier = OtherThreadsBlocked();
  size_t written = 0;
  CGzipBlockWriter writer([&written](const unsigned char*, size_t n) { written += n; return true; }, 1);
  writer.setThreads(4);
  const std::string data(CGzipBlockWriter::BlockSize * 12, 'k');
  ASSERT_TRUE(writer.write(data.data(), data.size()));
  std::vector<unsigned long long> masks = OtherThreadsBlocked();
  EXPECT_GT(masks.size(), earlier.size()) << "the writer started workers";
  for (unsigned long long mask : masks) EXPECT_NE(mask & (1ull << (SIGINT - 1)), 0u) << std::hex << mask;
  EXPECT_TRUE(writer.finish());
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
  EXPECT_FALSE(sigismember(&after, SIGINT));
}

}  // namespace
