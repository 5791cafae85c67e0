// CArchive: opening, closing and writing. Reading lives in engine/read.
//
// The tar layout written here: for each entry a 512-byte header block (preceded by a long-name
// record when the name does not fit the 99 bytes of the name field), then the entry's data padded
// with zeros to a multiple of 512; two zero blocks end the archive. The single-file kinds (a bare
// gzip or bzip2 file) receive the data bytes only.
#include "engine/create/archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/front/kelpa_exception.h"
#include "engine/read/read_commands.h"
#include "platform/platform.h"

namespace {

// Data moves through one buffer of this size per write call.
constexpr size_t CopyBufferSize = 4096;
constexpr int EndBlocks = 2;

// Copies a formatted number into its field, at most width bytes; the bytes after it stay zero,
// so the terminator is there exactly when the text is shorter than the field.
void PutText(unsigned char* field, size_t width, const char* text) {
  std::memcpy(field, text, std::min(width, std::strlen(text)));
}

// The 8-byte fields for mode, uid and gid: six octal digits, a blank and a NUL (format gives the
// padding). A value beyond six digits would overflow into the next field; seven digits and a NUL
// still fit and GNU tar reads them back; beyond that the field holds 0.
void PutSmallNumber(unsigned char* field, const char* sixDigitFormat, uint32_t value) {
  char text[16];
  if (value <= 0777777u) {
    std::snprintf(text, sizeof text, sixDigitFormat, static_cast<unsigned>(value));
  } else if (value <= 07777777u) {
    std::snprintf(text, sizeof text, "%07o", static_cast<unsigned>(value));
  } else {
    std::snprintf(text, sizeof text, sixDigitFormat, 0u);
  }
  PutText(field, 8, text);
}

// The 12-byte fields for size and mtime: eleven octal digits and a blank, no NUL. Every 32-bit
// value fits.
void PutLargeNumber(unsigned char* field, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%11lo ", static_cast<unsigned long>(value));
  PutText(field, 12, text);
}

// The complete header block for entry.
void BuildHeader(const CEntryHeader& entry, unsigned char* block) {
  std::memset(block, 0, tar::BlockSize);
  std::memcpy(block + tar::NameOffset, entry.name.data(),
              std::min(entry.name.size(), static_cast<size_t>(tar::NameWidth - 1)));
  PutSmallNumber(block + tar::ModeOffset, "%6o ", entry.mode);
  PutSmallNumber(block + tar::UidOffset, "%06o ", entry.uid);
  PutSmallNumber(block + tar::GidOffset, "%06o ", entry.gid);
  PutLargeNumber(block + tar::SizeOffset, entry.size);
  PutLargeNumber(block + tar::MtimeOffset, entry.mtime);
  block[tar::TypeFlagOffset] = static_cast<unsigned char>(entry.typeFlag);
  std::memcpy(block + tar::MagicOffset, entry.magic, sizeof entry.magic);
  std::memcpy(block + tar::MagicOffset + sizeof entry.magic, entry.version, sizeof entry.version);
  std::memcpy(block + tar::UserNameOffset, entry.userName, tar::OwnerNameWidth);
  char text[16];
  std::snprintf(text, sizeof text, "%6o ", static_cast<unsigned>(TarChecksum(block)));
  PutText(block + tar::ChecksumOffset, tar::ChecksumWidth, text);
}

[[noreturn]] void ThrowDataWrite() { throw CKelpaException(msg::DataWrite, ErrArchiveWrite); }

std::string FileStatusMessage(const std::string& path) {
  std::vector<char> text(std::strlen(msg::FileStatusFormat) + path.size() + 1);
  std::snprintf(text.data(), text.size(), msg::FileStatusFormat, path.c_str());
  return text.data();
}

// Closes the file however the copy ends.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

}  // namespace

uint32_t TarChecksum(const unsigned char* block) {
  uint32_t sum = 0;
  for (int i = 0; i < tar::BlockSize; ++i) {
    bool inChecksumField = i >= tar::ChecksumOffset && i < tar::ChecksumOffset + tar::ChecksumWidth;
    sum += inChecksumField ? ' ' : block[i];
  }
  return sum;
}

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, const char* mode, int32_t archiveType) {
  if (stream) close();
  type = archiveType;
  writing = std::strchr(mode, 'w') != nullptr;
  if (!writing && type == TypeUnknown) {
    type = DetectArchiveType(path);
    if (type == TypeUnknown || type == TypeRaw) return false;
  }
  stream = CreateArchiveFile(path, mode, type);
  return stream != nullptr;
}

bool CArchive::writeHeader(const CEntryHeader& entry) {
  if (IsTarType(type)) {
    if (!stream) throw CKelpaException(msg::HeaderWrite, ErrArchiveWrite);
    if (entry.name.size() >= static_cast<size_t>(tar::NameWidth)) {
      CEntryHeader longLink = entry;
      longLink.name = tar::LongLinkName;
      longLink.typeFlag = 'L';
      longLink.size = static_cast<uint32_t>(entry.name.size());
      writeHeader(longLink);
      // The whole name, padded with zeros to whole blocks; a name of a multiple of 512 bytes
      // has no terminator (the reader stops after size bytes).
      size_t padded = (entry.name.size() + tar::BlockSize - 1) / tar::BlockSize * tar::BlockSize;
      std::vector<unsigned char> data(padded, 0);
      std::memcpy(data.data(), entry.name.data(), entry.name.size());
      if (stream->write(data.data(), static_cast<int>(padded)) != static_cast<int>(padded)) {
        throw CKelpaException(msg::LongLinkWrite, ErrArchiveWrite);
      }
    }
    unsigned char block[tar::BlockSize];
    BuildHeader(entry, block);
    if (stream->write(block, tar::BlockSize) != tar::BlockSize) {
      throw CKelpaException(msg::HeaderWrite, ErrArchiveWrite);
    }
  }
  current = entry;
  return true;
}

bool CArchive::writeFileData(const std::string& path) {
  // The header promised current.size bytes; exactly that many go out whatever the file does
  // meanwhile, so the layout always matches the headers: a file that grew is cut at the size,
  // one that shrank is filled up with zeros. When the file cannot be read at all, its entry is
  // zero-filled as well before the failure is thrown, so the archive that the failure leaves
  // behind still reads up to its end blocks.
  const uint64_t size = current.size;
  if (size == 0) {
    platform::FileStatus status;
    if (!platform::GetFileStatus(path, status)) {
      throw CKelpaException(FileStatusMessage(path), ErrFileRead);
    }
    return true;
  }
  if (!stream) ThrowDataWrite();
  uint64_t padTo = size;
  if (IsTarType(type) && size % tar::BlockSize != 0) padTo += tar::BlockSize - size % tar::BlockSize;

  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) {
    writeZeros(padTo);
    platform::FileStatus status;
    if (!platform::GetFileStatus(path, status)) {
      throw CKelpaException(FileStatusMessage(path), ErrFileRead);
    }
    throw CKelpaException(msg::FileOpen, ErrFileRead);
  }
  FileCloser closer{file};

  unsigned char buffer[CopyBufferSize];
  uint64_t written = 0;
  while (written < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(CopyBufferSize, size - written));
    size_t got = std::fread(buffer, 1, want, file);
    if (got == 0) break;
    int accepted = stream->write(buffer, static_cast<int>(got));
    if (accepted > 0) written += static_cast<uint64_t>(accepted);
    if (accepted < static_cast<int>(got)) ThrowDataWrite();
  }
  writeZeros(padTo - written);
  // A read error is not the end of the file: the command fails instead of reporting a damaged
  // copy as success.
  if (std::ferror(file)) throw CKelpaException(FileStatusMessage(path), ErrFileRead);
  return true;
}

void CArchive::writeZeros(uint64_t count) {
  static const unsigned char zeros[CopyBufferSize] = {};
  while (count > 0) {
    int want = static_cast<int>(std::min<uint64_t>(CopyBufferSize, count));
    if (stream->write(zeros, want) != want) ThrowDataWrite();
    count -= static_cast<uint64_t>(want);
  }
}

bool CArchive::close() {
  if (writing && stream && IsTarType(type)) {
    static const unsigned char zeros[EndBlocks * tar::BlockSize] = {};
    stream->write(zeros, sizeof zeros);
  }
  if (stream) {
    stream->close();
    stream.reset();
  }
  nameTable.reset();
  return true;
}
