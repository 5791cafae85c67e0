// gzip members read one after another: header, raw inflate, trailer, the CRC on its thread.
#include "engine/streams/gzip_member_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/streams/byte_source.h"
#include "engine/streams/crc32.h"
#include "engine/streams/gzip_chunk_reader.h"
#include "platform/platform.h"

namespace {

// gzip member header and trailer (RFC 1952).
constexpr int Magic1 = 0x1F, Magic2 = 0x8B, MethodDeflate = 8;
constexpr int FlagHeaderCrc = 0x02, FlagExtra = 0x04, FlagName = 0x08, FlagComment = 0x10,
              FlagsReserved = 0xE0;
constexpr uint32_t TimeFlagsSystemBytes = 6;   // modification time, extra flags, system
constexpr int64_t TrailerBytes = 8;

uint32_t LittleEndian32(const unsigned char* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

CGzipMemberReader::CGzipMemberReader(CByteSource& source) : CGzipMemberReader(source, Options{}) {}

CGzipMemberReader::CGzipMemberReader(CByteSource& source, const Options& options)
    : source_(&source), options_(options), start_(source.position()),
      inflater_(MakeInflater(options.engine)), input_(new unsigned char[History + InputSize]()) {
  in_ = input_.get() + History;
  readTail();
  ready_ = inflater_->ready();
  for (Piece& piece : pieces_) piece.data.reset(new unsigned char[PieceSize]);
  if (!ready_) return;
  if (!startMember()) {
    ended_ = true;
    return;
  }
  if (options_.useIndex) findIndex();
}

CGzipMemberReader::~CGzipMemberReader() { close(); }

void CGzipMemberReader::close() {
  stopChecking();
  chunks_.reset();
  open_ = false;
}

// The input buffer is InputSize bytes behind History ones, which keep the last bytes taken
// before: an inflater may give back bytes of an earlier call at a member's end.
bool CGzipMemberReader::refill() {
  if (inputEnded_ || !open_) return false;
  unsigned char* const data = input_.get() + History;
  const size_t kept = std::min<size_t>(History, static_cast<size_t>(in_ - input_.get()));
  std::memmove(data - kept, in_ - kept, kept);
  int64_t n = source_->read(data, InputSize);
  if (n <= 0) {
    inputEnded_ = true;
    if (n < 0) failed_ = true;
    return false;
  }
  in_ = data;
  inLength_ = static_cast<size_t>(n);
  return true;
}

int64_t CGzipMemberReader::sourcePosition() const {
  return source_->position() - static_cast<int64_t>(inLength_);
}

// The next input byte outside the deflate data; -1 at the end of the file.
int CGzipMemberReader::pullByte() {
  if (inLength_ == 0 && !refill()) return -1;
  --inLength_;
  return *in_++;
}

bool CGzipMemberReader::skipBytes(uint32_t count) {
  while (count > 0) {
    if (inLength_ == 0 && !refill()) return false;
    const size_t n = std::min<size_t>(inLength_, count);
    in_ += n;
    inLength_ -= n;
    count -= static_cast<uint32_t>(n);
  }
  return true;
}

// The file's last bytes, read in place once: what the last trailer records, and where an index
// would end. A file shorter than an index gives its last four bytes alone.
void CGzipMemberReader::readTail() {
  if (!source_->seekable()) return;
  const int64_t length = source_->length() - start_;
  if (length >= int64_t(sizeof tail_)) {
    tailRead_ = source_->readAt(source_->length() - int64_t(sizeof tail_), tail_, sizeof tail_);
    if (tailRead_) recordedLength_ = LittleEndian32(tail_ + sizeof tail_ - 4);
  } else if (length >= 4) {
    unsigned char last[4];
    if (source_->readAt(source_->length() - 4, last, sizeof last)) recordedLength_ = LittleEndian32(last);
  }
}

// Behind the first member's header: an index at the file's end that describes this member
// lets its chunks be read on threads, from the deflate data on, the bytes that reading the header
// took in beyond it first.
void CGzipMemberReader::findIndex() {
  if (!tailRead_) return;
  GzipIndex index;
  switch (ReadGzipIndex(*source_, start_, tail_, index)) {
    case IndexFound::None:
      return;
    case IndexFound::Damaged:
      failed_ = true;
      return;
    case IndexFound::Found:
      break;
  }
  const int64_t data = sourcePosition();
  uint64_t compressed = 0;
  for (const GzipIndex::Chunk& chunk : index.chunks) compressed += chunk.compressed;
  if (uint64_t(data - start_) + compressed + TrailerBytes != index.memberLength) {
    failed_ = true;
    return;
  }
  index_ = std::move(index);
  indexed_ = true;
  const int threads = options_.threads > 0
                          ? options_.threads
                          : std::min(platform::ProcessorCount(), CGzipChunkReader::MaxThreads);
  chunks_ = std::make_unique<CGzipChunkReader>(*source_, in_, inLength_, index_, options_.engine, threads);
  in_ += inLength_;
  inLength_ = 0;
}

// The next checked chunk of the indexed member. With the last one the trailer is checked before
// it is handed out, as the serial reading checks it with its last piece, and whatever follows
// the member is read as after any member.
bool CGzipMemberReader::nextChunk() {
  if (chunks_->done()) {
    // The last chunk was handed out: its bytes are no longer looked at.
    chunks_.reset();
    view_ = nullptr;
    viewSize_ = offset_ = 0;
    return nextPiece();
  }
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (chunks_->next(data, size) != CGzipChunkReader::Next::Chunk) {
    chunks_.reset();
    failed_ = true;
    return false;
  }
  view_ = data;
  viewSize_ = size;
  offset_ = 0;
  memberBytes_ += size;
  if (!chunks_->done()) return true;
  chunks_->stopWorkers();
  uint32_t crc = 0, length = 0;
  if (memberBytes_ != index_.contentLength || !chunks_->trailer(crc, length) ||
      crc != chunks_->crc() || length != static_cast<uint32_t>(memberBytes_)) {
    failed_ = true;
    viewSize_ = 0;   // the check failed: the read that met it fails
    return false;
  }
  // The index member, checked when it was found, is all that follows.
  ended_ = true;
  return true;
}

// Reads a member header from its magic on and readies inflate for its data. False when there
// is no member: the data ended (inside a header: truncated), or it was damaged.
bool CGzipMemberReader::startMember() {
  unsigned long headerCrc = crc32(0, nullptr, 0);
  bool keepCrc = true;
  auto pull = [&]() {
    int c = pullByte();
    if (c >= 0 && keepCrc) {
      unsigned char b = static_cast<unsigned char>(c);
      headerCrc = crc32(headerCrc, &b, 1);
    }
    return c;
  };
  auto pullLittleEndian = [&](int bytes, uint32_t& out) {
    out = 0;
    for (int i = 0; i < bytes; ++i) {
      int c = pull();
      if (c < 0) return false;
      out |= static_cast<uint32_t>(c) << (8 * i);
    }
    return true;
  };
  auto truncatedHere = [this] {
    if (!failed_) truncated_ = true;
    return false;
  };

  int id1 = pull(), id2 = pull(), method = pull(), flags = pull();
  if (flags < 0) return truncatedHere();
  // What the first header records is what the file says of its content; a header CRC leaves
  // the header to the check alone, as a reader that does not check it must.
  const bool record = firstMember_ && !(flags & (FlagHeaderCrc | FlagsReserved));
  firstMember_ = false;
  if (id1 != Magic1 || id2 != Magic2 || method != MethodDeflate || (flags & FlagsReserved)) {
    failed_ = true;
    return false;
  }
  uint32_t value;
  if (!pullLittleEndian(4, value)) return truncatedHere();
  for (uint32_t i = 4; i < TimeFlagsSystemBytes; ++i) {
    if (pull() < 0) return truncatedHere();
  }
  if (record) {
    firstHeader_.present = true;
    firstHeader_.mtime = value;
  }
  if (flags & FlagExtra) {
    uint32_t length;
    if (!pullLittleEndian(2, length)) return truncatedHere();
    for (uint32_t i = 0; i < length; ++i) {
      if (pull() < 0) return truncatedHere();
    }
  }
  for (int field : {FlagName, FlagComment}) {
    if (!(flags & field)) continue;
    int c;
    while ((c = pull()) > 0) {
      // A name without its NUL must not grow with the file: the rest is passed over.
      if (record && field == FlagName && firstHeader_.name.size() < MaxStoredName) {
        firstHeader_.name += static_cast<char>(c);
      }
    }
    if (c < 0) return truncatedHere();
  }
  if (flags & FlagHeaderCrc) {
    keepCrc = false;
    const uint32_t expected = headerCrc & 0xFFFF;
    if (!pullLittleEndian(2, value)) return truncatedHere();
    if (value != expected) {
      failed_ = true;
      return false;
    }
  }
  if (!inflater_->reset()) {
    failed_ = true;
    return false;
  }
  memberBytes_ = 0;
  return true;
}

// Inflates into piece until it is full, the member ends, or the data does. True when the piece
// still lies inside its member (its bytes are not yet part of a check).
bool CGzipMemberReader::fill(Piece& piece) {
  unsigned char* out = piece.data.get();
  size_t room = PieceSize;
  bool memberEnded = false;
  while (room > 0) {
    // With the input at its end an inflater may still hold output of what it took (ISA-L
    // decodes ahead into a buffer of its own): the data end only once nothing more comes.
    const bool more = inLength_ > 0 || refill();
    const size_t before = room;
    const CInflater::Status status = inflater_->inflate(in_, inLength_, out, room);
    if (status == CInflater::Status::End) {
      memberEnded = true;
      break;
    }
    if (status == CInflater::Status::Damaged || failed_) {
      failed_ = true;
      break;
    }
    if (!more && room == before) {
      truncated_ = true;
      ended_ = true;
      break;
    }
  }
  piece.size = PieceSize - room;
  memberBytes_ += piece.size;
  if (!memberEnded) return !ended_ && !failed_;
  if (!endMember(piece)) {
    piece.size = 0;   // the check failed: the read that met it fails, as zlib's does
    return false;
  }
  afterMember();
  return false;
}

// Another member, or the end: bytes that do not begin one are not looked at.
void CGzipMemberReader::afterMember() {
  if (!ended_ && ensureInput(2) && in_[0] == Magic1 && in_[1] == Magic2) {
    if (!startMember()) ended_ = true;
  } else {
    ended_ = true;
  }
}

// At least count bytes in the input buffer unless the file ends first (count is small).
bool CGzipMemberReader::ensureInput(size_t count) {
  if (inLength_ >= count) return true;
  if (inputEnded_ || !open_) return false;
  unsigned char* const data = input_.get() + History;
  std::memmove(data, in_, inLength_);
  size_t have = inLength_;
  while (have < count) {
    int64_t n = source_->read(data + have, static_cast<int64_t>(count - have));
    if (n <= 0) {
      inputEnded_ = true;
      if (n < 0) failed_ = true;
      break;
    }
    have += static_cast<size_t>(n);
  }
  in_ = data;
  inLength_ = have;
  return have >= count;
}

// Compares the member's CRC-32 and length with its trailer once the checking thread has added
// every piece before the last.
bool CGzipMemberReader::endMember(const Piece& last) {
  waitForChecks();
  const uint32_t crc = Crc32(memberCrc_, last.data.get(), last.size);
  memberCrc_ = 0;
  return checkTrailer(crc);
}

// The trailer behind a member's deflate data against the CRC-32 and length of what it made.
// A trailer cut short leaves the content standing and is reported at close.
bool CGzipMemberReader::checkTrailer(uint32_t crc) {
  uint32_t trailer[2] = {0, 0};
  for (uint32_t& field : trailer) {
    for (int i = 0; i < 4; ++i) {
      int c = pullByte();
      if (c < 0) {
        if (!failed_) truncated_ = true;
        ended_ = true;
        return true;
      }
      field |= static_cast<uint32_t>(c) << (8 * i);
    }
  }
  if (trailer[0] != crc || trailer[1] != static_cast<uint32_t>(memberBytes_)) {
    failed_ = true;
    return false;
  }
  return true;
}

void CGzipMemberReader::queueCheck(int index) {
  if (!checkerTried_) {
    checkerTried_ = true;
    try {
      platform::CWorkerSignalsScope held;
      checker_ = std::thread(&CGzipMemberReader::check, this);
    } catch (const std::system_error&) {
    }
  }
  if (!checker_.joinable()) {
    memberCrc_ = Crc32(memberCrc_, pieces_[index].data.get(), pieces_[index].size);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_[index].checking = true;
    queue_.push_back(index);
  }
  changed_.notify_all();
}

void CGzipMemberReader::waitForChecks() {
  if (!checker_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// The checking thread: adds queued pieces to the member's CRC-32, in order.
void CGzipMemberReader::check() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Piece& piece = pieces_[queue_.front()];
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    memberCrc_ = Crc32(memberCrc_, piece.data.get(), piece.size);
    lock.lock();
    busy_ = false;
    piece.checking = false;
    changed_.notify_all();
  }
}

void CGzipMemberReader::stopChecking() {
  if (!checker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  checker_.join();
  checker_ = std::thread();
  checkerTried_ = false;
  stopping_ = false;
  queue_.clear();
  for (Piece& piece : pieces_) piece.checking = false;
}

// Inflates the next piece into one the checking thread is done with. False when nothing more
// can come (the end, or damage).
bool CGzipMemberReader::nextPiece() {
  if (ended_ || failed_ || !ready_) return false;
  if (chunks_) return nextChunk();
  int index = -1;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto free = [this, &index] {
      for (int i = 1; i <= PieceCount; ++i) {
        int candidate = (current_ + i) % PieceCount;
        if (candidate != current_ && !pieces_[candidate].checking) {
          index = candidate;
          return true;
        }
      }
      return false;
    };
    changed_.wait(lock, free);
  }
  current_ = index;
  offset_ = 0;
  Piece& piece = pieces_[index];
  // A piece inside its member is checked on the other thread; the last one of a member was
  // checked as the member ended.
  if (fill(piece)) queueCheck(index);
  view_ = piece.data.get();
  viewSize_ = piece.size;
  return piece.size > 0 || !(ended_ || failed_);
}

int64_t CGzipMemberReader::read(void* out, int64_t length) {
  auto* to = static_cast<unsigned char*>(out);
  int64_t moved = 0;
  while (moved < length) {
    if (offset_ < viewSize_) {
      size_t n = static_cast<size_t>(std::min<int64_t>(length - moved, viewSize_ - offset_));
      if (to) std::memcpy(to + moved, view_ + offset_, n);
      offset_ += n;
      moved += static_cast<int64_t>(n);
      continue;
    }
    if (!nextPiece()) break;
  }
  position_ += static_cast<uint64_t>(moved);
  if (moved == 0 && length > 0 && failed_) return -1;
  return moved;
}

bool CGzipMemberReader::canRestart() const { return open_ && ready_ && source_->seekable(); }

// Back to the first member, as if just opened. Asked only once the source is known to go back:
// stopping the check drops the pieces it had not added yet.
bool CGzipMemberReader::restart() {
  if (!canRestart()) return false;
  stopChecking();
  chunks_.reset();
  if (!source_->seekTo(start_)) {
    failed_ = true;
    return false;
  }
  in_ = input_.get() + History;
  inLength_ = 0;
  inputEnded_ = ended_ = failed_ = truncated_ = false;
  current_ = -1;
  view_ = nullptr;
  viewSize_ = offset_ = 0;
  position_ = 0;
  memberCrc_ = 0;
  memberBytes_ = 0;
  indexed_ = false;
  if (!startMember()) {
    ended_ = true;
  } else if (options_.useIndex) {
    findIndex();
  }
  return true;
}

bool CGzipMemberReader::seekTo(uint64_t offset) {
  if (offset < position_ && !restart()) return false;
  while (position_ < offset) {
    int64_t step = read(nullptr, static_cast<int64_t>(offset - position_));
    if (step <= 0) break;
  }
  return true;
}
