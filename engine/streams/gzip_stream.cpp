// The gzip stream: the member reader or the block writer behind the stream's face, and what the
// first member's header and the file's last bytes record.
#include "engine/streams/gzip_stream.h"

#include <zlib.h>

#include <algorithm>

#include "engine/streams/byte_source.h"
#include "engine/streams/gzip_block_writer.h"
#include "engine/streams/gzip_member_reader.h"
#include "platform/platform.h"

namespace {

// gzip member header (RFC 1952).
constexpr int Magic1 = 0x1F, Magic2 = 0x8B;
constexpr int MagicMethodFlagsBytes = 4;

}  // namespace

CGzipStream::CGzipStream() = default;
CGzipStream::~CGzipStream() { close(); }

bool CGzipStream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  path_ = source->name();
  // The member's first bytes, looked at where they stand: the inflate takes them from there.
  const unsigned char* head = nullptr;
  if (source->peek(head, MagicMethodFlagsBytes) < MagicMethodFlagsBytes || head[0] != Magic1 ||
      head[1] != Magic2) {
    return false;
  }
  auto reader = std::make_unique<CGzipMemberReader>(*source);
  if (!reader->valid()) return false;
  const CGzipMemberReader::Recorded& header = reader->firstHeader();
  if (header.present) {
    // No time recorded is 0 in the header.
    if (header.mtime != 0) storedTime_ = header.mtime;
    storedName_ = header.name;
    // The file's last bytes are the index member's own trailer when there is one; the index
    // records the content's whole length.
    if (const GzipIndex* index = reader->index()) {
      uncompressed_ = static_cast<int64_t>(index->contentLength);
    } else {
      uncompressed_ = reader->recordedLength();
    }
  }
  source_ = std::move(source);
  reader_ = std::move(reader);
  return true;
}

bool CGzipStream::create(const std::string& path, const StreamOptions& options) {
  close();
  path_ = path;
  int fd = platform::CreateWriteDescriptor(path);
  if (fd < 0) return false;
  auto writer = std::make_unique<CGzipBlockWriter>(
      [fd](const unsigned char* data, size_t length) {
        return platform::WriteDescriptor(fd, data, length);
      },
      options.level == StreamOptions::DefaultLevel ? Z_DEFAULT_COMPRESSION : options.level);
  if (!writer->valid()) {
    platform::CloseDescriptor(fd);
    return false;
  }
  const int threads = options.threads > 0 ? options.threads
                                          : std::min(platform::ProcessorCount(), DefaultMaxThreads);
  writer->setThreads(threads);
  writer_ = std::move(writer);
  fd_ = fd;
  return true;
}

int CGzipStream::readContent(void* buffer, int length) {
  if (!reader_) return -1;
  if (length <= 0) return 0;
  const int64_t n = reader_->read(buffer, length);
  // A member cut short delivers what it holds as if the content ended there: the read after
  // its last bytes is the failure. (A file cut before its first byte of content opens as an
  // empty single file, whose close tells.)
  if (n == 0 && reader_->truncated() && reader_->position() > 0) return -1;
  return static_cast<int>(n);
}

int CGzipStream::writeContent(const void* buffer, int length) {
  if (!writer_) return -1;
  if (length <= 0) return 0;
  return writer_->write(buffer, static_cast<size_t>(length)) ? length : -1;
}

int64_t CGzipStream::seekContent(int64_t target) {
  if (writer_) {
    // A written stream moves only forward, over zeros, as zlib's gzseek does.
    const int64_t position = static_cast<int64_t>(writer_->position());
    if (target < position) return position;
    static const unsigned char zeros[4096] = {};
    for (int64_t left = target - position; left > 0; left -= static_cast<int64_t>(sizeof zeros)) {
      if (!writer_->write(zeros, static_cast<size_t>(std::min<int64_t>(left, sizeof zeros)))) return -1;
    }
    return target;
  }
  if (!reader_) return -1;
  reader_->seekTo(static_cast<uint64_t>(target));
  const int64_t at = static_cast<int64_t>(reader_->position());
  // A member's check is of the member as a whole: damage it finds, or a member cut short, is
  // no place in the content, and is the next read's to report, as it is when reading through.
  if (at != target && (reader_->failed() || reader_->truncated())) return target;
  // Otherwise where the reader stands tells: short of the target at the end of the content.
  return at;
}

bool CGzipStream::canSeekBack() const { return reader_ && reader_->canRestart(); }

bool CGzipStream::close() {
  if (writer_) {
    bool finished = writer_->finish();
    writer_.reset();
    if (!platform::CloseDescriptor(fd_)) finished = false;
    fd_ = -1;
    return finished;
  }
  if (!reader_) return true;
  reader_->close();
  const bool whole = !reader_->truncated();
  reader_.reset();
  source_.reset();
  return whole;
}

int64_t CGzipStream::sourcePosition() const { return reader_ ? reader_->sourcePosition() : -1; }
