// The safe writes below a base directory, where every byte of extraction lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

// The system would take each of these names up to its NUL: "..", a way out of the base. Whatever
// reached the platform so, nothing is made, inside the base or beside it.
TEST(SafeWrites, NothingIsMadeForANameHoldingANul) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  ASSERT_EQ(platform::MakeDirectoryBelow(base, "d"), platform::PlaceResult::Done);
  const std::string escape = std::string("..\0x/", 5) + "escaped";
  const std::string inDirectory = std::string("d/f\0x", 5);
  for (const std::string& name : {escape, inDirectory}) {
    platform::COutputFile file;
    EXPECT_EQ(file.create(base, name, 0644), platform::PlaceResult::Failed);
    EXPECT_EQ(platform::MakeDirectoryBelow(base, name), platform::PlaceResult::Failed);
    EXPECT_EQ(platform::SetDirectoryAttributesBelow(base, name, 0755, 0, 0), platform::PlaceResult::Failed);
    EXPECT_EQ(platform::MakeSymbolicLinkBelow(base, name, "t", false, 0), platform::PlaceResult::Failed);
    EXPECT_EQ(platform::MakeSymbolicLinkBelow(base, "l", name, false, 0), platform::PlaceResult::Failed);
    EXPECT_EQ(platform::MakeHardLinkBelow(base, name, "h"), platform::PlaceResult::Failed);
    EXPECT_EQ(platform::MakeHardLinkBelow(base, "d", name), platform::PlaceResult::Failed);
    platform::FileStatus status;
    EXPECT_FALSE(platform::GetFileStatus(base + "/" + name, status));
    EXPECT_EQ(platform::OpenFile(base + "/" + name, "wb"), nullptr);
    EXPECT_EQ(platform::CreateWriteDescriptor(base + "/" + name), -1);
  }
  EXPECT_FALSE(platform::MakeDirectory(std::string("x\0y", 3)));
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(scratch.native())) {
    found.push_back(std::filesystem::relative(e.path(), scratch.native()).generic_string());
  }
  EXPECT_EQ(found, (std::vector<std::string>{"base", "base/d"}));
}

// The identity of a name below the base is the name's own (a link there is the link, not what
// it leads to); a fix-up given the identity it made acts only while that identity stands there.
TEST(SafeWrites, IdentityBelowAndTheFixUpsThatCheckIt) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  platform::COutputFile file;
  ASSERT_EQ(file.create(base, "placeholder", 0644), platform::PlaceResult::Done);
  ASSERT_TRUE(file.finish(0, 0));
  ASSERT_EQ(platform::MakeDirectoryBelow(base, "dir"), platform::PlaceResult::Done);
  platform::FileIdentity placeholder, dir, again;
  ASSERT_TRUE(platform::IdentityBelow(base, "placeholder", placeholder));
  ASSERT_TRUE(platform::IdentityBelow(base, "dir", dir));
  ASSERT_TRUE(platform::IdentityBelow(base, "placeholder", again));
  EXPECT_TRUE(again == placeholder);
  EXPECT_FALSE(dir == placeholder);
  EXPECT_FALSE(platform::IdentityBelow(base, "missing", again));

  // Another file at the name (the first kept alive under a second name, so that its identity
  // cannot be taken again): the link is not made and the file stays.
  ASSERT_EQ(platform::MakeHardLinkBelow(base, "placeholder", "kept"), platform::PlaceResult::Done);
  platform::COutputFile other;
  ASSERT_EQ(other.create(base, "placeholder", 0644), platform::PlaceResult::Done);
  ASSERT_TRUE(other.write("other", 5));
  ASSERT_TRUE(other.finish(0, 0));
  EXPECT_EQ(platform::MakeSymbolicLinkBelow(base, "placeholder", "kept", false, 0, &placeholder),
            platform::PlaceResult::Changed);
  EXPECT_EQ(platform::SetDirectoryAttributesBelow(base, "dir", 0755, 0, 1000000000, &placeholder),
            platform::PlaceResult::Changed);
  EXPECT_EQ(platform::SetDirectoryAttributesBelow(base, "dir", 0755, 0, 1000000000, &dir), platform::PlaceResult::Done);
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetFileStatus(base + "/placeholder", status));
  EXPECT_EQ(status.size, 5u);
  ASSERT_TRUE(platform::GetFileStatus(base + "/dir", status));
  EXPECT_EQ(status.mtime, 1000000000);
}

}  // namespace
