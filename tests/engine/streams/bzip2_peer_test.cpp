// The bzip2 stream's blocks against the peer programs: what it writes on any number of threads,
// bzip2, pbzip2, lbzip2, GNU tar and bsdtar read back; what they write (one stream or many,
// concatenated with cat), it reads back on any number of threads. With KELPA_SEED_DIR set, the
// start of every file the peers make is kept there as a seed for the bzip2 reader's fuzzer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/streams/byte_source.h"
#include "engine/streams/bzip2_stream.h"
#include "tests/support/stream_files.h"

using namespace streams_test;

namespace {

int Shell(const std::string& command) { return std::system(command.c_str()); }
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Everything the stream reads of path on threads; failed tells whether it met damage.
Bytes ReadOnThreads(const std::string& path, int threads, bool& failed) {
  CBzip2Stream stream;
  EXPECT_TRUE(stream.open(CByteSource::Open(path)));
  stream.setReadThreads(threads);
  failed = false;
  Bytes all = ReadAll(stream, 65536, &failed);
  EXPECT_EQ(stream.close(), !failed);
  return all;
}

void KeepSeed(const std::string& path, const std::string& name) {
  const char* dir = std::getenv("KELPA_SEED_DIR");
  if (!dir) return;
  Bytes b = ReadFile(path);
  b.resize(std::min<size_t>(b.size(), 60000));
  WriteFile(std::string(dir) + "/" + name, b);
}

// A tar of a folder with text, noise and a file of zeros, made by GNU tar: several blocks at any
// level, some with long runs.
Bytes MakeTar(const CScratchDir& dir) {
  std::filesystem::create_directories(dir.path("src/sub"));
  WriteFile(dir.path("src/a.txt"), MixedData(1700000, 51));
  Bytes noise(400000);
  uint32_t x = 77;
  for (auto& b : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  WriteFile(dir.path("src/sub/noise.bin"), noise);
  WriteFile(dir.path("src/sub/zeros"), Bytes(3 << 20, 0));
  EXPECT_EQ(Shell("tar -C " + Quote(dir.path("src")) + " -cf " + Quote(dir.path("t.tar")) + " ."), 0);
  return ReadFile(dir.path("t.tar"));
}

TEST(Bzip2BlocksInterop, EveryPeerReadsWhatTheStreamWritesOnAnyThreads) {
  CScratchDir dir;
  const Bytes tar = MakeTar(dir);
  const std::string bz = dir.path("k.tar.bz2"), back = dir.path("back.tar");
  std::filesystem::create_directories(dir.path("out"));
  const char* const readers[] = {
      "bzip2 -t {} && bzip2 -dc {} > {back}",
      "pbzip2 -dc {} > {back}",
      "lbzip2 -dc -n3 {} > {back}",
      "rm -rf {out}/* && tar -C {out} -xjf {} && tar -C {out} -cf {back} .",
      "rm -rf {out}/* && bsdtar -C {out} -xf {} && tar -C {out} -cf {back} .",
  };
  for (int level : {1, 9}) {
    Bytes first;
    for (int threads : {1, 4}) {
      CBzip2Stream w;
      ASSERT_TRUE(w.create(bz, StreamOptions{CompressionCode::Bzip2, level, threads}));
      for (size_t at = 0; at < tar.size(); at += 300000) {
        const int n = static_cast<int>(std::min<size_t>(300000, tar.size() - at));
        ASSERT_EQ(w.write(tar.data() + at, n), n);
      }
      ASSERT_TRUE(w.close());
      if (first.empty()) first = ReadFile(bz);
      EXPECT_TRUE(ReadFile(bz) == first) << "level " << level << " on " << threads << " threads";
    }
    for (const char* reader : readers) {
      std::string command = reader;
      for (size_t at; (at = command.find("{back}")) != std::string::npos;) command.replace(at, 6, Quote(back));
      for (size_t at; (at = command.find("{out}")) != std::string::npos;) command.replace(at, 5, Quote(dir.path("out")));
      for (size_t at; (at = command.find("{}")) != std::string::npos;) command.replace(at, 2, Quote(bz));
      std::filesystem::remove(back);
      ASSERT_EQ(Shell(command), 0) << command;
      if (std::string(reader).find("tar -C") == std::string::npos) {
        EXPECT_TRUE(ReadFile(back) == tar) << "level " << level << ": " << reader;
      } else {
        // The tar made again from what was extracted holds the same files.
        EXPECT_EQ(Shell("cmp -s " + Quote(dir.path("out/a.txt")) + " " + Quote(dir.path("src/a.txt")) +
                        " && cmp -s " + Quote(dir.path("out/sub/zeros")) + " " + Quote(dir.path("src/sub/zeros")) +
                        " && cmp -s " + Quote(dir.path("out/sub/noise.bin")) + " " +
                        Quote(dir.path("src/sub/noise.bin"))),
                  0)
            << "level " << level << ": " << reader;
      }
    }
  }
}

TEST(Bzip2BlocksInterop, ReadsWhatEveryPeerWritesOnAnyThreads) {
  CScratchDir dir;
  const Bytes tar = MakeTar(dir);
  const std::string t = Quote(dir.path("t.tar"));
  const struct {
    const char* name;
    std::string command;
    int copies;   // of the tar in the content
  } makers[] = {
      {"bzip2_1", "bzip2 -1 -c " + t, 1},
      {"bzip2_9", "bzip2 -9 -c " + t, 1},
      {"pbzip2_1", "pbzip2 -1 -p3 -c " + t, 1},
      {"pbzip2_9", "pbzip2 -9 -p3 -c " + t, 1},
      {"lbzip2_1", "lbzip2 -1 -n3 -c " + t, 1},
      {"lbzip2_9", "lbzip2 -9 -n3 -c " + t, 1},
      {"cat_bzip2_pbzip2_lbzip2", "(bzip2 -c " + t + "; pbzip2 -5 -c " + t + "; lbzip2 -2 -c " + t + ")", 3},
  };
  for (const auto& m : makers) {
    const std::string path = dir.path(std::string(m.name) + ".bz2");
    ASSERT_EQ(Shell(m.command + " > " + Quote(path)), 0) << m.name;
    KeepSeed(path, m.name);
    Bytes content;
    for (int i = 0; i < m.copies; ++i) content.insert(content.end(), tar.begin(), tar.end());
    for (int threads : {1, 2, 4}) {
      bool failed = true;
      EXPECT_TRUE(ReadOnThreads(path, threads, failed) == content) << m.name << " on " << threads;
      EXPECT_FALSE(failed) << m.name << " on " << threads;
    }
  }
}

}  // namespace
