// The tar block layout, shared by the tar reader and the tar writer: 512-byte header blocks of
// fixed fields, data padded to whole blocks, GNU's long-name record for names of 100 bytes or
// more.
#pragma once

#include <cstdint>

namespace tar {
inline constexpr int BlockSize = 512;
inline constexpr int NameOffset = 0, NameWidth = 100;
inline constexpr int ModeOffset = 100, UidOffset = 108, GidOffset = 116;
inline constexpr int SizeOffset = 124, MtimeOffset = 136;
inline constexpr int ChecksumOffset = 148, ChecksumWidth = 8;
inline constexpr int TypeFlagOffset = 156;
inline constexpr int LinkNameOffset = 157, LinkNameWidth = 100;
inline constexpr int MagicOffset = 257;   // 6 bytes magic + 2 bytes version
inline constexpr int UserNameOffset = 265, GroupNameOffset = 297, OwnerNameWidth = 32;
inline constexpr int DevMajorOffset = 329, DevMinorOffset = 337;
inline constexpr int AtimeOffset = 345, CtimeOffset = 357, VolumeOffsetOffset = 369;
inline constexpr const char* LongLinkName = "././@LongLink";
inline constexpr int PrefixOffset = 345, PrefixWidth = 155;   // POSIX headers only
inline constexpr char LongNameType = 'L';
inline constexpr char LongLinkType = 'K';
inline constexpr char PaxLocalType = 'x', PaxGlobalType = 'g';
inline constexpr char VolumeLabelType = 'V';
inline constexpr char OldSparseType = 'S';
}  // namespace tar

// Sum of the 512 bytes as unsigned values, the checksum field counted as eight blanks.
uint32_t TarChecksum(const unsigned char* block);
