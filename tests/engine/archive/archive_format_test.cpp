// The edge between the command language's type codes and the engine's {container, compression}
// pairs: the mapping both ways and the display names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "engine/archive/archive_format.h"
#include "engine/common/type_codes.h"

// The tests check fixed tables of type codes against the engine's format pairs and against the
// short names shown for them. In the numbers listed, a cpio or ar code is a base plus the code of
// the bare compression: 32 and 48 for gzip, compress and bzip2, 64 and 96 for the later ones. So
// 36 is 32 + 4, cpio with gzip, and 106 is 96 + 10, ar with zstd.
TEST(ArchiveFormat, EveryCodeMapsToItsPairAndBack) {
  const std::pair<int32_t, ArchiveFormat> table[] = {
      {TypeRaw, {Container::None, CompressionCode::None}},
      {TypeTar, {Container::Tar, CompressionCode::None}},
      {TypeTarGzip, {Container::Tar, CompressionCode::Gzip}},
      {TypeTarCompress, {Container::Tar, CompressionCode::Lzw}},
      {TypeGzip, {Container::None, CompressionCode::Gzip}},
      {TypeCompress, {Container::None, CompressionCode::Lzw}},
      {TypeTarBzip2, {Container::Tar, CompressionCode::Bzip2}},
      {TypeBzip2, {Container::None, CompressionCode::Bzip2}},
      {36, {Container::Cpio, CompressionCode::Gzip}},
      {55, {Container::Ar, CompressionCode::Bzip2}},
      {TypeXz, {Container::None, CompressionCode::Xz}},
      {TypeTarXz, {Container::Tar, CompressionCode::Xz}},
      {TypeZstd, {Container::None, CompressionCode::Zstd}},
      {TypeTarZstd, {Container::Tar, CompressionCode::Zstd}},
      {TypeTarLzma, {Container::Tar, CompressionCode::Lzma}},
      {TypeTarLzip, {Container::Tar, CompressionCode::Lzip}},
      {TypeTarLz4, {Container::Tar, CompressionCode::Lz4}},
      {72, {Container::Cpio, CompressionCode::Xz}},
      {80, {Container::Cpio, CompressionCode::Lz4}},
      {106, {Container::Ar, CompressionCode::Zstd}},
      {110, {Container::Ar, CompressionCode::Lzip}},
  };
  for (const auto& [type, format] : table) {
    std::optional<ArchiveFormat> got = FormatOfType(type);
    // Stops the test on an empty result, since the next line dereferences it.
    ASSERT_TRUE(got) << type;
    EXPECT_EQ(*got, format) << type;
    EXPECT_EQ(TypeOf(format), type);
  }
  // Many of these are a base plus a number that does not combine with it: 33 is 32 + 1, where 1 is
  // already tar, and 40 is 32 + 8, although cpio with xz is 72. The bare bases 64 and 96 are
  // invalid too, since plain cpio and ar are 32 and 48.
  for (int32_t invalid : {int32_t{TypeUnknown}, 18, 33, 38, 40, 49, 56, 64, 73, 81, 96, 105, 113, -2, 100}) {
    EXPECT_FALSE(FormatOfType(invalid)) << invalid;
  }
}

TEST(ArchiveTypeName, EveryCodeAndInvalidOnes) {
  // The longest names have 7 characters, which with the NUL just fill the 8-byte buffer. Invalid
  // codes still succeed and give "-err-".
  const std::pair<int32_t, const char*> table[] = {
      {-1, "-err-"},    {0, "-----"},     {1, "-tar-"},   {2, "-tgz-"},   {3, "-taz-"},
      {4, "- gz-"},     {5, "-  z-"},     {6, "-tbz-"},   {7, "-bz2-"},   {32, "cpio"},
      {36, "cpio.gz"},  {37, "cpio.z"},   {39, "cpiobz2"}, {48, "ar"},    {52, "ar.gz"},
      {53, "ar.z"},     {55, "ar.bz2"},   {18, "-err-"},  {33, "-err-"}, {38, "-err-"},
      {49, "-err-"},    {-2, "-err-"},    {64, "-err-"},  {8, "- xz-"},  {9, "-txz-"},
      {10, "-zst-"},    {11, "-tzst-"},   {12, "-lzma-"}, {13, "-tlzma"}, {14, "- lz-"},
      {15, "-tlz-"},    {16, "-lz4-"},    {17, "-tlz4-"}, {72, "cpio.xz"}, {74, "cpiozst"},
      {76, "cpiolzm"},  {78, "cpio.lz"},  {80, "cpiolz4"}, {104, "ar.xz"}, {106, "ar.zst"},
      {108, "ar.lzma"}, {110, "ar.lz"},   {112, "ar.lz4"}};
  for (const auto& [type, name] : table) {
    char buffer[8];
    // The X bytes make it visible which positions the call wrote, so leftover zeros cannot pass
    // for padding.
    std::memset(buffer, 'X', sizeof buffer);
    ASSERT_TRUE(ArchiveTypeName(type, buffer, sizeof buffer)) << type;
    EXPECT_STREQ(buffer, name) << type;
    // strncpy fills the rest with NULs.
    for (size_t i = std::strlen(name); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '\0') << type;
  }
}

TEST(ArchiveTypeName, ShortBuffers) {
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_FALSE(ArchiveTypeName(36, buffer, 5));
  // A size of 5 is refused before anything is written.
  EXPECT_EQ(std::string(buffer, 8), "XXXXXXXX");
  // Six bytes are enough to call; a longer name is cut without a terminator, as strncpy does.
  ASSERT_TRUE(ArchiveTypeName(36, buffer, 6));
  // Six bytes take "cpio.g" and the last two keep their X. The comparison uses a fixed length of 8
  // because the cut name has no terminator.
  EXPECT_EQ(std::string(buffer, 8), "cpio.gXX");
}

