// The bzip2 stream: the block reader over a byte source, or the block writer into a file.
#include "engine/streams/bzip2_stream.h"

#include <algorithm>
#include <string>

#include "engine/streams/byte_source.h"
#include "engine/streams/bzip2_block_reader.h"
#include "engine/streams/bzip2_block_writer.h"
#include "platform/platform.h"

namespace {

constexpr int DefaultLevel = 9;   // 900 000-byte blocks, as bzip2 -9

int ThreadsFor(int asked) {
  return asked > 0 ? asked : std::min(platform::ProcessorCount(), CBzip2Stream::DefaultMaxThreads);
}

}  // namespace

CBzip2Stream::CBzip2Stream() = default;
CBzip2Stream::~CBzip2Stream() { close(); }

bool CBzip2Stream::open(std::unique_ptr<CByteSource> source) {
  close();
  if (!source) return false;
  path_ = source->name();
  source_ = std::move(source);
  readThreads_ = 0;
  return true;
}

bool CBzip2Stream::create(const std::string& path, const StreamOptions& options) {
  close();
  path_ = path;
  int level = options.level == StreamOptions::DefaultLevel ? DefaultLevel : options.level;
  level = std::min(std::max(level, 1), 9);
  fd_ = platform::CreateWriteDescriptor(path);
  if (fd_ < 0) return false;
  const int fd = fd_;
  writer_ = std::make_unique<CBzip2BlockWriter>(
      [fd](const unsigned char* data, size_t length) { return platform::WriteDescriptor(fd, data, length); }, level);
  writer_->setThreads(ThreadsFor(options.threads));
  return true;
}

int CBzip2Stream::readContent(void* buffer, int length) {
  if (!source_) return -1;
  if (length <= 0) return 0;
  if (!reader_) {
    // Made at the first read, so that threads given after the open count.
    CByteSource* from = source_.get();
    reader_ = std::make_unique<CBzip2BlockReader>(
        [from](void* data, size_t size) { return from->read(data, static_cast<int64_t>(size)); },
        ThreadsFor(readThreads_));
  }
  return static_cast<int>(reader_->read(buffer, static_cast<size_t>(length)));
}

int CBzip2Stream::writeContent(const void* buffer, int length) {
  if (!writer_) return -1;
  if (length <= 0) return 0;
  return writer_->write(buffer, static_cast<size_t>(length)) ? length : -1;
}

bool CBzip2Stream::close() {
  bool ok = true;
  if (reader_) {
    reader_->close();
    ok = !reader_->damaged();
    reader_.reset();
  }
  source_.reset();
  if (writer_) {
    ok = writer_->finish();
    writer_.reset();
  }
  if (fd_ >= 0) {
    if (!platform::CloseDescriptor(fd_)) ok = false;
    fd_ = -1;
  }
  return ok;
}

int64_t CBzip2Stream::sourcePosition() const {
  // The block reader reads ahead of what it has delivered by a few blocks at most.
  return source_ ? source_->position() : -1;
}
