// The entry walk of CArchive: one header at a time through the reader of the archive's format,
// the skip from an entry's data to the next header, and the entry source the readers see.
#include <algorithm>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/archive/entry_layout.h"
#include "engine/archive/formats.h"
#include "engine/archive/header_fields.h"
#include "engine/common/kelpa_exception.h"

int CEntrySource::read(void* buffer, int length) { return stream_.read(buffer, length); }

bool CEntrySource::skip(int64_t count) { return SkipForward(stream_, count); }

void CEntrySource::damaged() const { ThrowUnreadable(stream_); }

std::string CEntrySource::extractedName() const { return stream_.extractedName(); }

int64_t CEntrySource::recordedSize() const { return stream_.uncompressedSize(); }

int64_t CEntrySource::storedTime() const { return stream_.storedTime(); }

bool CArchive::readHeader(CEntryHeader& out) {
  if (!stream_) return false;
  const ContainerFormat& row = FormatOf(format_.container);
  if (!reader_) reader_ = row.newReader();
  CEntryHeader entry;
  entry.dataAlign = row.dataAlign;
  if (ended_) return false;
  CEntrySource source(*stream_, entryCount_, resolveLinkGroups_);
  if (!reader_->readHeader(source, entry)) {
    ended_ = true;
    readToEnd();
    return false;
  }
  // However a format spells its names, a NUL inside one would cut it short at the system's
  // door, after every check on the whole name had passed.
  if (header::HoldsNul(entry.name) || header::HoldsNul(entry.linkTarget) || header::HoldsNul(entry.utf8Name)) {
    throw CKelpaException(msg::HeaderRead, ErrHeaderRead);
  }
  ++entryCount_;
  current_ = entry;
  out = std::move(entry);
  return true;
}

// What follows the container's end in a compressed stream is still the stream's: the zeros a
// writer pads its last record with, and then the check of the member, stream or frame, which
// only a read through the end makes. It is decompressed into a scratch buffer and dropped, so
// the cost is the file's own length in time and nothing in memory. Trailing bytes that a kind
// leaves alone (gzip's, lzip's, lz4's behind their last member or frame) end it quietly.
// A plain archive read from a pipe is drained too: the writer on the other side (`bzip2 -dc |
// kelpa xf -`) would otherwise die of a broken pipe for the zeros it still had to hand over, and
// a shell pipeline with pipefail would count that as a failure. A file is left where it ends.
void CArchive::readToEnd() {
  if (!stream_ || (!isCompressed() && !stream_->readsAPipe())) return;
  std::vector<char> scratch(64 * 1024);
  int n;
  while ((n = stream_->read(scratch.data(), static_cast<int>(scratch.size()))) > 0) {
  }
  if (n < 0) ThrowUnreadable(*stream_);
}

bool CArchive::skipData() {
  if (!stream_) return false;
  // A single compressed file with no recorded size is its last entry: nothing to skip to.
  if (current_.size == 0 || current_.dataInLinkTarget || (!current_.sizeRecorded && isSingleFile())) return true;
  return SkipForward(*stream_, PaddedDataLength(current_.size, current_.dataAlign, current_.alignBase));
}

bool CArchive::skipData(const std::function<void()>& afterStep) {
  if (!afterStep || !stream_ || !isCompressed() || isSingleFile() || current_.dataInLinkTarget) return skipData();
  constexpr int64_t Step = 256 << 10;
  for (int64_t rest = PaddedDataLength(current_.size, current_.dataAlign, current_.alignBase); rest > 0;
       rest -= Step) {
    if (!SkipForward(*stream_, std::min(rest, Step))) return false;
    afterStep();
  }
  return true;
}

bool CArchive::endsDamaged() {
  char probe;
  return stream_ && stream_->read(&probe, 1) < 0;
}

bool SkipForward(CStream& stream, int64_t count) {
  constexpr int ReadThrough = 16 * 1024;
  if (count > 0 && count <= ReadThrough) {
    char scratch[ReadThrough];
    int n = stream.read(scratch, static_cast<int>(count));
    // Content that ends before the distance does is an archive cut short.
    return n == count;
  }
  return stream.seek(count, 1) != -1;
}
