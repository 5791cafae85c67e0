// The copy of one entry: plain data, sparse data, and ExtractEntry.
#include "engine/read/entry_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/archive/archive.h"
#include "engine/archive/entry_reader.h"
#include "engine/archive/sparse_map.h"
#include "engine/common/command_options.h"
#include "engine/read/progress_record.h"
#include "engine/read/read_commands.h"
#include "platform/path_text.h"

namespace {

constexpr int CopyBufferSize = 65536;

// A step of an entry's copy, told to both displays. A cancelled command goes at once: the rest
// of the entry is not read through.
void StepOrCancel(CCommandContext& context, const CArchive& archive, const CEntryHeader& entry,
                  CEntryReader& reader, const ProgressInfo& info, CJobMeter* meter) {
  if (Notify(context, ProgressStep, info) || (meter && meter->advance(archive, entry.name))) {
    reader.abandon();
    ThrowCancelled();
  }
}

// What one copy works with.
struct CopyState {
  const CCommandOptions& options;
  CCommandContext& context;
  CArchive& archive;
  const CEntryHeader& entry;
  CEntryReader& reader;
  platform::COutputFile& file;
  char* buffer;
  int bufferSize;
  ProgressInfo& info;
  CJobMeter* meter;
  uint64_t written = 0;

  // Writes got bytes of the buffer to the file or the output; false when the file takes fewer.
  bool put(int got) {
    if (options.printToOutput) {
      context.output.write(buffer, got);
      return true;
    }
    return file.write(buffer, static_cast<size_t>(got));
  }

  void step() {
    info.bytesDone = ProgressCount(written);
    StepOrCancel(context, archive, entry, reader, info, meter);
  }
};

// The data of an entry as it is stored, to the file or the output.
CopyResult CopyPlainData(CopyState& s) {
  // A container entry's data is exactly its size. A single compressed file's data is the rest
  // of its stream: its recorded size (when there is one) only shapes the chunks, and a stream
  // that ends before it is cut short.
  const uint64_t size = s.entry.size;
  const bool wholeStream = s.archive.isSingleFile();
  const bool sizeKnown = s.entry.sizeRecorded;
  for (;;) {
    int chunk = s.bufferSize;
    if (sizeKnown && s.written < size) {
      chunk = static_cast<int>(std::min<uint64_t>(size - s.written, static_cast<uint64_t>(s.bufferSize)));
    } else if (!wholeStream) {
      break;
    }
    int got = s.reader.read(s.buffer, chunk);
    if (got < 0) return CopyResult::DataDamaged;  // the partial file stays, with no mode or times
    s.written += static_cast<uint64_t>(got);
    if (!s.put(got)) return CopyResult::WriteFailed;
    if (got < chunk) {
      // The data ended early.
      if (!wholeStream || (sizeKnown && s.written < size)) return CopyResult::DataDamaged;
      break;
    }
    s.step();
  }
  return CopyResult::Done;
}

// A sparse file: its stored data where the map puts it, holes between (zeros when printing).
CopyResult CopySparseData(CopyState& s) {
  const bool printing = s.options.printToOutput;
  CSparseMap map{s.entry.sparseMap, s.entry.realSize};
  sparse::CLayout layout(map);
  for (sparse::CLayout::Piece piece = layout.next(); piece.length != 0; piece = layout.next()) {
    if (piece.hole && !printing) {
      if (!s.file.skip(piece.length)) return CopyResult::WriteFailed;
      s.written += piece.length;
      continue;
    }
    for (uint64_t left = piece.length; left > 0;) {
      int chunk = static_cast<int>(std::min<uint64_t>(left, static_cast<uint64_t>(s.bufferSize)));
      int got = chunk;
      if (piece.hole) {
        std::memset(s.buffer, 0, static_cast<size_t>(chunk));
      } else {
        got = s.reader.read(s.buffer, chunk);
        if (got <= 0) return CopyResult::DataDamaged;
      }
      if (!s.put(got)) return CopyResult::WriteFailed;
      left -= static_cast<uint64_t>(got);
      s.written += static_cast<uint64_t>(got);
      s.step();
    }
  }
  return CopyResult::Done;
}

}  // namespace

platform::Timestamp TimeOr(const std::optional<EntryTime>& time, const platform::Timestamp& now) {
  return time ? platform::Timestamp(time->seconds, time->nanoseconds) : now;
}

CopyResult MakeEntryDirectory(const Destination& destination) {
  return FromPlacing(platform::MakeDirectoryBelow(destination.base, destination.name),
                     CopyResult::DirectoryNotMade);
}

CopyResult CreateEntryFile(const CArchive& archive, const CEntryHeader& entry, const Destination& destination,
                           platform::COutputFile& file) {
  // A single compressed file records no mode: its header holds the default.
  const uint32_t permissions = platform::ExtractedPermissions(entry.mode, !archive.isSingleFile());
  return FromPlacing(file.create(destination.base, destination.name, permissions),
                     CopyResult::NotCreated);
}

CopyResult CopyEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                     const CEntryHeader& entry, const Destination& destination, CJobMeter* meter,
                     const platform::Owner* owner) {
  // The record is only ever read by a progress display.
  ProgressInfo info;
  if (context.progress) FillProgressInfo(info, archive, entry, destination.path);
  NotifyEntry(context, ProgressStart, info);

  CEntryReader reader;
  reader.init(archive);
  const bool printing = options.printToOutput;
  if (!printing && IsDirectoryName(destination.name)) return MakeEntryDirectory(destination);
  platform::COutputFile file;
  if (!printing) {
    CopyResult created = CreateEntryFile(archive, entry, destination, file);
    if (created != CopyResult::Done) return created;
  }
  // A small file takes a buffer of its own size: most files of a tree are small, and giving a
  // buffer of 64 KiB back to the allocator for each one costs more than copying them.
  int bufferSize = CopyBufferSize;
  if (!entry.sparse && entry.sizeRecorded && !archive.isSingleFile() && entry.size < CopyBufferSize) {
    bufferSize = std::max(1, static_cast<int>(entry.size));
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
  if (!buffer) return CopyResult::NotCreated;

  CopyState state{options, context, archive, entry, reader, file, buffer.get(), bufferSize, info, meter};
  CopyResult copied = entry.sparse ? CopySparseData(state) : CopyPlainData(state);
  if (copied != CopyResult::Done) return copied;

  if (!printing) {
    const platform::Timestamp now(platform::CurrentTime());
    if (!file.finish(TimeOr(entry.atime, now), TimeOr(entry.mtime, now), owner)) return CopyResult::WriteFailed;
  }
  info.bytesDone = ProgressCount(state.written);
  NotifyEntry(context, ProgressEnd, info);
  // The file keeps its bytes either way; the archive is damaged when the data does not sum to
  // the checksum it carries, or is cut short within the padding after it.
  if (!reader.finish() || !reader.checksumMatches()) return CopyResult::DataDamaged;
  return CopyResult::Done;
}

bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination) {
  // The caller chose the whole path: its directory part is the base, like a base directory of
  // the command line, and only its last component is created below it.
  std::string trimmed = destination;
  bool directory = false;
  while (!trimmed.empty() && IsDirectoryName(trimmed)) {
    trimmed.pop_back();
    directory = true;
  }
  Destination d;
  d.base = DirectoryPart(trimmed);
  d.name = FileNamePart(trimmed) + (directory ? "/" : "");
  d.path = destination;
  return CopyEntry(options, context, archive, archive.current(), d, nullptr) == CopyResult::Done;
}
