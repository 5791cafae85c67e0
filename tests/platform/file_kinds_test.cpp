// What the platform tells of a file (its kind, links, holes, owners, times to the nanosecond) and
// the kinds extraction makes: FIFOs and devices, hard links to what is no regular file, times of
// any value, owners with the set-id bits that depend on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file made below base with the times given, through the handle as extraction makes it.
void MakeFile(const std::string& base, const std::string& name, const platform::Timestamp& mtime,
              uint32_t permissions = 0644, const platform::Owner* owner = nullptr) {
  platform::COutputFile file;
  ASSERT_EQ(file.create(base, name, permissions), platform::PlaceResult::Done);
  ASSERT_TRUE(file.write("x", 1));
  ASSERT_TRUE(file.finish(mtime, mtime, owner));
}

// Times of any value reach the disk and come back from the status to the nanosecond (Windows:
// to the 100 ns its times hold); only a file system that cannot hold one is excused.
TEST(FileTimes, AnyValueToTheNanosecond) {
  CScratchDir scratch;
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
  } cases[] = {{0, 0}, {1700000000, 123456700}, {-305121600, 250000000}, {7258118400, 999999900}, {-1, 500000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::string name = "t" + std::to_string(c.seconds);
    MakeFile(scratch.str(), name, platform::Timestamp(c.seconds, c.nanoseconds));
    platform::FileStatus status;
    ASSERT_TRUE(platform::GetFileStatus(scratch / name, status));
    EXPECT_EQ(status.mtime, c.seconds);
    EXPECT_EQ(status.mtimeNanoseconds, c.nanoseconds);
  }
}

// Sizes past 4 GiB come whole from the status on both targets.
TEST(FileStatus, SizesPastFourGibibytes) {
  CScratchDir scratch;
  const uint64_t size = (uint64_t{5} << 30) + 3;
  Write(scratch / "big", "");
  std::filesystem::resize_file(scratch / "big", size);
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetFileStatus(scratch / "big", status));
  EXPECT_EQ(status.size, size);
  EXPECT_EQ(status.kind, platform::FileKind::regular);
}

#ifndef _WIN32
TEST(FileStatus, LinksAreAnsweredAsLinksAndReadWhole) {
  CScratchDir scratch;
  Write(scratch / "f", "four");
  const std::string longTarget(3000, 't');
  ASSERT_EQ(::symlink("f", (scratch / "l").c_str()), 0);
  ASSERT_EQ(::symlink(longTarget.c_str(), (scratch / "long").c_str()), 0);
  ASSERT_EQ(::link((scratch / "f").c_str(), (scratch / "second").c_str()), 0);
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  platform::FileStatus status;
  ASSERT_TRUE(platform::GetLinkStatus(scratch / "l", status));
  EXPECT_EQ(status.kind, platform::FileKind::symbolicLink);
  ASSERT_TRUE(platform::GetFileStatus(scratch / "l", status));
  EXPECT_EQ(status.kind, platform::FileKind::regular);
  EXPECT_EQ(status.size, 4u);
  EXPECT_EQ(status.linkCount, 2u);
  ASSERT_TRUE(platform::GetLinkStatus(scratch / "fifo", status));
  EXPECT_EQ(status.kind, platform::FileKind::fifo);
  std::string text;
  ASSERT_TRUE(platform::ReadSymbolicLink(scratch / "l", text));
  EXPECT_EQ(text, "f");
  ASSERT_TRUE(platform::ReadSymbolicLink(scratch / "long", text));
  EXPECT_EQ(text, longTarget);
  EXPECT_FALSE(platform::ReadSymbolicLink(scratch / "f", text));
}

// The stretches of data of a file with holes, where the file system reports them; none for a
// file without holes, which is read whole.
TEST(FileStatus, DataRunsOfAFileWithHoles) {
  CScratchDir scratch;
  const std::string path = scratch / "holes";
  Write(path, "");
  std::filesystem::resize_file(path, 64 << 20);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8 << 20);
    f << std::string(4096, 'd');
  }
  int fd = platform::OpenReadDescriptor(path);
  std::vector<platform::DataRun> runs;
  const bool holes = platform::DataRuns(fd, 64 << 20, runs);
  char first;
  EXPECT_EQ(platform::ReadDescriptor(fd, &first, 1), 1) << "left at the start";
  platform::CloseDescriptor(fd);
  if (!holes) GTEST_SKIP() << "the file system reports no holes";
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LE(runs[0].offset, uint64_t{8} << 20);
  EXPECT_GE(runs[0].offset + runs[0].length, (uint64_t{8} << 20) + 4096);
  EXPECT_LT(runs[0].length, uint64_t{1} << 20);

  Write(scratch / "dense", std::string(100000, 'd'));
  fd = platform::OpenReadDescriptor(scratch / "dense");
  EXPECT_FALSE(platform::DataRuns(fd, 100000, runs));
  platform::CloseDescriptor(fd);
}

TEST(Owners, NamesAndIdsOfThisSystem) {
  std::string name;
  ASSERT_TRUE(platform::UserName(0, name));
  EXPECT_EQ(name, "root");
  ASSERT_TRUE(platform::GroupName(0, name));
  uint32_t id = 99;
  ASSERT_TRUE(platform::UserId("root", id));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(platform::UserId("no-such-user-of-kelpa", id));
  EXPECT_FALSE(platform::GroupId("", id));
  EXPECT_FALSE(platform::UserName(0xFFFFFFF0u, name));
}

// A hard link to a FIFO or a symbolic link is a second name of it, made without opening the
// target (a FIFO would wait for a writer forever); a target that is no longer what the caller
// made is left alone.
TEST(SafeWrites, HardLinksToWhatIsNoRegularFile) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  ASSERT_EQ(platform::MakeDirectoryBelow(base, ""), platform::PlaceResult::Done);
  ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("../outside", (base + "/link").c_str()), 0);
  EXPECT_EQ(platform::MakeHardLinkBelow(base, "fifo", "h"), platform::PlaceResult::Done);
  EXPECT_EQ(platform::MakeHardLinkBelow(base, "link", "hl"), platform::PlaceResult::Done);
  struct stat a, b;
  ASSERT_EQ(::lstat((base + "/h").c_str(), &a), 0);
  ASSERT_EQ(::lstat((base + "/fifo").c_str(), &b), 0);
  EXPECT_TRUE(S_ISFIFO(a.st_mode));
  EXPECT_EQ(a.st_ino, b.st_ino);
  ASSERT_EQ(::lstat((base + "/hl").c_str(), &a), 0);
  EXPECT_TRUE(S_ISLNK(a.st_mode)) << "the link itself, not what it leads to";
  EXPECT_EQ(std::filesystem::read_symlink(base + "/hl").string(), "../outside");

  platform::FileIdentity other;
  ASSERT_TRUE(platform::IdentityBelow(base, "h", other));
  EXPECT_EQ(platform::MakeHardLinkBelow(base, "link", "h2", &other), platform::PlaceResult::Changed);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(base + "/h2")));
  EXPECT_EQ(platform::MakeHardLinkBelow(base, "missing", "h3"), platform::PlaceResult::Failed);
}

// A link the system refuses (a target longer than it takes) is Failed, and the placeholder that
// held its name goes with it.
TEST(SafeWrites, ASymbolicLinkTheSystemRefusesTakesItsPlaceholderAlong) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  MakeFile(base, "l", platform::Timestamp(0));
  platform::FileIdentity placeholder;
  ASSERT_TRUE(platform::IdentityBelow(base, "l", placeholder));
  EXPECT_EQ(platform::MakeSymbolicLinkBelow(base, "l", std::string(4201, 'x'), false, 0, &placeholder),
            platform::PlaceResult::Failed);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(base + "/l")));
}

// A FIFO is made as a FIFO with its mode and times, never opened; it replaces what stands at its
// name, but not a directory.
TEST(SafeWrites, FifosAreMadeAsFifos) {
  CScratchDir scratch;
  const std::string base = scratch / "base";
  MakeFile(base, "was-a-file", 0);
  ASSERT_TRUE(platform::MakesSpecialFiles());
  for (const char* name : {"p", "was-a-file"}) {
    EXPECT_EQ(platform::MakeSpecialFileBelow(base, name, platform::SpecialFile::fifo, 0, 0, 0640,
                                             platform::Timestamp(1000000000, 5), platform::Timestamp(1500000000, 7)),
              platform::PlaceResult::Done);
    struct stat st;
    ASSERT_EQ(::lstat((base + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 7) << name;
  }
  ASSERT_EQ(platform::MakeDirectoryBelow(base, "d"), platform::PlaceResult::Done);
  EXPECT_EQ(platform::MakeSpecialFileBelow(base, "d", platform::SpecialFile::fifo, 0, 0, 0644, 0, 0),
            platform::PlaceResult::Failed);
}

// The superuser's part: devices, owners, and the set-id bits, kept only where the owner was given.
TEST(SafeWrites, DevicesOwnersAndSetIdBitsAsRoot) {
  if (!platform::IsSuperuser()) GTEST_SKIP() << "not root";
  CScratchDir scratch;
  const std::string base = scratch / "base";
  const platform::Owner owner{1234, 5678};
  ASSERT_EQ(platform::MakeSpecialFileBelow(base, "null", platform::SpecialFile::characterDevice, 1, 3, 0600, 0, 0,
                                           &owner),
            platform::PlaceResult::Done);
  struct stat st;
  ASSERT_EQ(::lstat((base + "/null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);

  MakeFile(base, "owned", 0, 04755, &owner);
  MakeFile(base, "unowned", 0, 06755);
  ASSERT_EQ(::lstat((base + "/owned").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04755u);
  EXPECT_EQ(st.st_uid, 1234u);
  ASSERT_EQ(::lstat((base + "/unowned").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "no owner given, no set-id bits";
  EXPECT_EQ(platform::ExtractedPermissions(01777, true), 01777u);

  ASSERT_EQ(platform::MakeDirectoryBelow(base, "sticky"), platform::PlaceResult::Done);
  EXPECT_EQ(platform::SetDirectoryAttributesBelow(base, "sticky", 01777, 0, 0, nullptr, &owner),
            platform::PlaceResult::Done);
  ASSERT_EQ(::lstat((base + "/sticky").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  EXPECT_EQ(st.st_gid, 5678u);
}
#endif

}  // namespace
