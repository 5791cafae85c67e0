// The folders that the writes below a base keep open between writes (POSIX): what an entry does
// at a kept folder's name, what outside hands do to one, and the descriptors they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// One write below the base, as extraction makes them.
struct Step {
  enum Kind { directory, file, link, linkOverPlaceholder, hardLink, fifo };
  Step(Kind k, std::string n, std::string t = std::string()) : kind(k), name(std::move(n)), target(std::move(t)) {}
  Kind kind;
  std::string name;
  std::string target;  // the link's target ("@" for the folder outside), or the hard link's
};

// Runs the steps below base and answers each one's result.
std::vector<platform::PlaceResult> Write(const std::string& base, const std::string& outside,
                                       const std::vector<Step>& steps) {
  std::vector<platform::PlaceResult> results;
  for (const Step& step : steps) {
    const std::string target = step.target == "@" ? outside : step.target;
    switch (step.kind) {
      case Step::directory: results.push_back(platform::MakeDirectoryBelow(base, step.name)); break;
      case Step::file: {
        platform::COutputFile file;
        platform::PlaceResult r = file.create(base, step.name, 0644);
        if (r == platform::PlaceResult::Done && !(file.write(step.name.data(), step.name.size()) && file.finish(0, 0))) {
          r = platform::PlaceResult::Failed;
        }
        results.push_back(r);
        break;
      }
      case Step::link: results.push_back(platform::MakeSymbolicLinkBelow(base, step.name, target, false, 0)); break;
      case Step::linkOverPlaceholder: {
        // As extraction makes a link: over the placeholder it made, once that is still there.
        platform::FileIdentity placeholder;
        results.push_back(platform::IdentityBelow(base, step.name, placeholder)
                              ? platform::MakeSymbolicLinkBelow(base, step.name, target, false, 0, &placeholder)
                              : platform::PlaceResult::Failed);
        break;
      }
      case Step::hardLink: results.push_back(platform::MakeHardLinkBelow(base, step.target, step.name)); break;
      case Step::fifo:
        results.push_back(platform::MakeSpecialFileBelow(base, step.name, platform::SpecialFile::fifo, 0, 0, 0644, 0, 0));
        break;
    }
  }
  return results;
}

// What stands below a folder, links not followed: a line per name with its type, and what a
// file holds.
std::string TreeOf(const std::string& folder) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string line = e.path().lexically_relative(folder).generic_string();
    const fs::file_status status = e.symlink_status();
    if (fs::is_symlink(status)) {
      line += " -> " + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(status)) {
      line += "/";
    } else if (fs::is_fifo(status)) {
      line += " fifo";
    } else {
      std::ifstream in(e.path());
      line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string tree;
  for (const std::string& line : lines) tree += line + "\n";
  return tree;
}

size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++count;
  }
  return count;
}

// Each case runs its writes twice, once keeping folders and once walking from the base for
// every write: every result and the whole tree must be the same, and nothing may reach the
// folder outside. Between the writes the archive's own entries put links, files, hard links and
// FIFOs at the names of folders the writes keep, or of folders above them.
TEST(KeptFolders, EntriesAtAKeptFoldersNameGoWhereAWalkFromTheBaseGoes) {
  using S = Step;
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a link over a kept folder",
       {{S::directory, "d"}, {S::file, "d/f0"}, {S::link, "d", "@"}, {S::file, "d/f"}}},
      {"a link over the folder above a kept one",
       {{S::file, "a/b/f0"}, {S::link, "a", "@"}, {S::file, "a/b/f"}, {S::file, "a/f"}}},
      {"a link over its placeholder, then files beneath it",
       {{S::file, "p"}, {S::file, "q/f0"}, {S::linkOverPlaceholder, "p", "@"}, {S::file, "p/f"}, {S::file, "p/q/f"}}},
      {"a link to a folder of the base, then a file beneath it",
       {{S::file, "x/f0"}, {S::link, "l", "x"}, {S::file, "l/f"}, {S::file, "x/f1"}}},
      {"a link beside the kept folders",
       {{S::file, "d/e/f0"}, {S::link, "d/l", "@"}, {S::file, "d/l/f"}, {S::file, "d/e/f1"}}},
      {"a file over a kept folder", {{S::file, "d/f0"}, {S::file, "d"}, {S::file, "d/f"}}},
      {"a hard link over a kept folder", {{S::file, "d/f0"}, {S::hardLink, "d", "d/f0"}, {S::file, "d/f"}}},
      {"a FIFO over a kept folder", {{S::file, "d/e/f0"}, {S::fifo, "d/e"}, {S::file, "d/e/f"}}},
      {"the folder's own entry between its files", {{S::file, "d/f0"}, {S::directory, "d"}, {S::file, "d/f"}}},
      {"walks that leave the kept folders and come back",
       {{S::file, "a/b/c/f0"}, {S::file, "a/x/f1"}, {S::file, "a/b/c/f2"}, {S::directory, "a/b"},
        {S::file, "a/b/c/d/f3"}, {S::file, "f4"}, {S::file, "a/b/c/f5"}}},
      {"a hard link whose walks part",
       {{S::file, "a/b/t"}, {S::hardLink, "x/y/h", "a/b/t"}, {S::file, "a/b/f"}, {S::hardLink, "a/h", "x/y/h"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CScratchDir scratch;
    const std::string outside = scratch / "outside";
    fs::create_directory(outside);
    std::vector<platform::PlaceResult> kept, walked;
    {
      platform::CKeptFoldersScope scope;
      kept = Write(scratch / "kept", outside, c.steps);
    }
    walked = Write(scratch / "walked", outside, c.steps);
    EXPECT_EQ(kept, walked);
    EXPECT_EQ(TreeOf(scratch / "kept"), TreeOf(scratch / "walked"));
    EXPECT_EQ(TreeOf(outside), "");
  }
}

// A kept folder that outside hands removed is made anew, as a walk from the base makes it.
TEST(KeptFolders, AFolderRemovedMeanwhileIsMadeAnew) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  platform::CKeptFoldersScope scope;
  ASSERT_EQ(Write(base, "", {{Step::file, "d/e/f0"}}), std::vector<platform::PlaceResult>{platform::PlaceResult::Done});
  fs::remove_all(base + "/d");
  EXPECT_EQ(Write(base, "", {{Step::file, "d/e/f"}, {Step::directory, "d/e"}}),
            std::vector<platform::PlaceResult>(2, platform::PlaceResult::Done));
  EXPECT_EQ(TreeOf(base), "d/\nd/e/\nd/e/f = d/e/f\n");
}

// Outside hands move a kept folder away and plant a link to a folder outside at its name: the
// kept descriptor is still the folder the walk checked, so the next file lands in it, never
// where the link leads. Once the writes keep nothing, the link is refused as on the way.
TEST(KeptFolders, ALinkPlantedAtAKeptFoldersNameRedirectsNothing) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  const std::string outside = scratch / "outside";
  fs::create_directory(outside);
  {
    platform::CKeptFoldersScope scope;
    ASSERT_EQ(Write(base, "", {{Step::file, "d/f0"}}), std::vector<platform::PlaceResult>{platform::PlaceResult::Done});
    fs::rename(base + "/d", base + "/moved");
    fs::create_directory_symlink(outside, base + "/d");
    EXPECT_EQ(Write(base, "", {{Step::file, "d/f"}}), std::vector<platform::PlaceResult>{platform::PlaceResult::Done});
  }
  EXPECT_EQ(Write(base, "", {{Step::file, "d/g"}}), std::vector<platform::PlaceResult>{platform::PlaceResult::LinkInPath});
  EXPECT_EQ(TreeOf(outside), "");
  EXPECT_EQ(TreeOf(base), "d -> " + outside + "\nmoved/\nmoved/f = d/f\nmoved/f0 = d/f0\n");
}

// Writes below two bases in turn each land below their own.
TEST(KeptFolders, TwoBasesInTurn) {
  CScratchDir scratch;
  platform::CKeptFoldersScope scope;
  for (const char* name : {"d/f0", "d/f1"}) {
    for (const char* base : {"one", "two"}) {
      EXPECT_EQ(Write(scratch / base, "", {{Step::file, name}}),
                std::vector<platform::PlaceResult>{platform::PlaceResult::Done});
    }
  }
  EXPECT_EQ(TreeOf(scratch / "one"), "d/\nd/f0 = d/f0\nd/f1 = d/f1\n");
  EXPECT_EQ(TreeOf(scratch / "two"), TreeOf(scratch / "one"));
}

// The scope holds the base and the folders of the last walk, at most 32 levels of them however
// deep the names go, and closes them when it ends; a scope inside another keeps its own, and the
// outer one's are in force again after it.
TEST(KeptFolders, TheDescriptorsHeldAreBoundedAndClosedWithTheScope) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  const size_t before = OpenDescriptors();
  {
    platform::CKeptFoldersScope outer;
    ASSERT_EQ(Write(base, "", {{Step::file, "a/b/c/f"}}), std::vector<platform::PlaceResult>{platform::PlaceResult::Done});
    EXPECT_EQ(OpenDescriptors(), before + 4);
    {
      platform::CKeptFoldersScope inner;
      std::string deep;
      for (int i = 0; i < 40; ++i) deep += "x/";
      ASSERT_EQ(Write(base, "", {{Step::file, deep + "f"}, {Step::file, deep + "g"}}),
                std::vector<platform::PlaceResult>(2, platform::PlaceResult::Done));
      EXPECT_EQ(OpenDescriptors(), before + 4 + 33);
    }
    EXPECT_EQ(OpenDescriptors(), before + 4);
    EXPECT_EQ(Write(base, "", {{Step::file, "a/b/c/g"}}), std::vector<platform::PlaceResult>{platform::PlaceResult::Done});
    EXPECT_EQ(OpenDescriptors(), before + 4);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(fs::is_regular_file(base + "/a/b/c/g"));
}

}  // namespace
