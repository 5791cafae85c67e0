// CGzipMemberReader: the content of the gzip members in a file, inflated as raw deflate data by
// zlib or ISA-L (gzip_inflater.h), with the CRC-32 of each member checked on a thread of its own.
//
// Inflating fills pieces of PieceSize bytes that the caller reads or skips. Each full piece goes
// to the checking thread, which adds it to the member's CRC-32 while the next piece is inflated,
// so the check costs the caller next to nothing (the sum is Crc32, which folds with carry-less
// multiplication where it can: with zlib's table-driven crc32 the checking thread still slowed
// the inflate beside it by some 5%). At a member's end the reader waits for the
// pieces before, checks the last piece itself and compares CRC-32 and length with the trailer: a
// mismatch fails the read that met it, as zlib's own gzip reader does.
//
// A member that kelpa wrote with a chunk index behind it (gzip_index.h), on a source that can
// seek, is read through CGzipChunkReader instead: its chunks inflate on several threads, each
// checked against the index before any of its bytes is handed out, and the member's trailer is
// checked against their CRC-32s combined. The index is looked for once, at the file's end; an
// index that does not hold together fails the first read. Whatever follows the member (the
// index's own empty member) is read as any member is.
//
// As zlib's gzip reader: members follow one another as one content; bytes after a member that
// do not begin another are ignored; data that ends inside a member ends the content there and is
// reported by truncated(); damaged data delivers the bytes before it, then -1.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/streams/gzip_index.h"
#include "engine/streams/gzip_inflater.h"

class CByteSource;
class CGzipChunkReader;

class CGzipMemberReader {
public:
  // Measured: smaller pieces cost more hand-overs than their better cache use gives back.
  static constexpr size_t PieceSize = 512 * 1024;
  static constexpr size_t InputSize = 128 * 1024;
  static constexpr size_t History = CInflater::HistoryBytes;

  // How a member is inflated: by which library, and the chunks of an indexed member on how
  // many threads (0: as many as the process may run on, at most CGzipChunkReader's most; 1
  // inflates them on the calling thread). useIndex false reads every member serially.
  struct Options {
    InflateEngine engine = DefaultInflateEngine();
    int threads = 0;
    bool useIndex = true;
  };

  // Reads source, which stands at the first member's header (already seen to begin with the
  // gzip magic) and outlives the reader. valid() is false when the inflater could not be set up.
  explicit CGzipMemberReader(CByteSource& source);
  CGzipMemberReader(CByteSource& source, const Options& options);
  ~CGzipMemberReader();
  CGzipMemberReader(const CGzipMemberReader&) = delete;
  CGzipMemberReader& operator=(const CGzipMemberReader&) = delete;

  bool valid() const { return ready_; }

  // What the first member's header records, unless it carries a header CRC (which leaves the
  // header to the check alone) or flags this reader does not know.
  struct Recorded {
    bool present = false;
    uint32_t mtime = 0;
    std::string name;   // at most MaxStoredName bytes of it
  };
  static constexpr size_t MaxStoredName = 32 * 1024;
  const Recorded& firstHeader() const { return firstHeader_; }

  // Up to length content bytes copied to out, or passed over when out is null: the count, fewer
  // only at the end of the content; -1 once damaged data was met and nothing is left before it.
  int64_t read(void* out, int64_t length);
  // Moves to an offset of the content: forward by skipping, back by starting again from the
  // first member. False, with nothing changed, when the source cannot go back to it (a pipe), or
  // when it could not be read again. Damage met on the way shows at the next read; an offset
  // past the end leaves the reader at the end (position() tells).
  bool seekTo(uint64_t offset);
  // Whether a seek back can work: the source is a regular file.
  bool canRestart() const;
  uint64_t position() const { return position_; }
  // The offset in the file up to which its bytes have been taken in.
  int64_t sourcePosition() const;
  // True when the data ended inside a member (a truncated file).
  bool truncated() const { return truncated_; }
  // True once damaged data was met (or the source failed).
  bool failed() const { return failed_; }
  // The content length the file's last four bytes record (a trailer's, modulo 4 GiB) where the
  // source is a regular file; -1 otherwise.
  int64_t recordedLength() const { return recordedLength_; }
  // The index found behind the first member, when it is being used; null otherwise.
  const GzipIndex* index() const { return indexed_ ? &index_ : nullptr; }
  // Stops the checking thread and the chunk workers; the source is no longer read.
  void close();

private:
  struct Piece {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
    bool checking = false;   // queued for, or in, the checking thread (under mutex_)
  };
  static constexpr int PieceCount = 4;

  bool nextPiece();
  bool nextChunk();
  void readTail();
  void findIndex();
  bool fill(Piece& piece);
  bool endMember(const Piece& last);
  bool checkTrailer(uint32_t crc);
  void afterMember();
  bool startMember();
  bool refill();
  bool ensureInput(size_t count);
  int pullByte();
  bool skipBytes(uint32_t count);
  void queueCheck(int index);
  void waitForChecks();
  void check();
  void stopChecking();
  bool restart();

  CByteSource* source_;
  Options options_;
  int64_t start_;   // the source position of the first member
  bool open_ = true;
  Recorded firstHeader_;
  bool firstMember_ = true;
  std::unique_ptr<CInflater> inflater_;
  bool ready_ = false;
  std::unique_ptr<unsigned char[]> input_;
  const unsigned char* in_ = nullptr;   // the input not yet taken, inside input_
  size_t inLength_ = 0;
  bool inputEnded_ = false;

  // The file's last bytes, looked at once (seekable sources): the index's tail, a trailer.
  unsigned char tail_[GzipIndex::TailBytes] = {};
  bool tailRead_ = false;
  int64_t recordedLength_ = -1;
  // The index behind the first member, and its chunks being read.
  GzipIndex index_;
  bool indexed_ = false;
  std::unique_ptr<CGzipChunkReader> chunks_;

  Piece pieces_[PieceCount];
  int current_ = -1;
  // What read hands out: the current piece, or the chunk the chunk reader last gave.
  const unsigned char* view_ = nullptr;
  size_t viewSize_ = 0;
  size_t offset_ = 0;
  uint64_t position_ = 0;
  uint64_t memberBytes_ = 0;

  bool ended_ = false;       // no more content: the last member ended, or the data did
  bool failed_ = false;      // damaged data, or the file could not be read
  bool truncated_ = false;

  // The running CRC-32 of the member's pieces before the last, kept by the checking thread
  // (by this one when no thread could be had).
  uint32_t memberCrc_ = 0;
  std::thread checker_;
  bool checkerTried_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<int> queue_;
  bool busy_ = false;        // the checking thread is adding a piece
  bool stopping_ = false;
};
