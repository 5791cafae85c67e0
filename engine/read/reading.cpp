// What the reading commands share.
#include "engine/read/reading.h"

#include <algorithm>

#include "engine/archive/archive.h"
#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/name_patterns.h"
#include "engine/common/shown_text.h"
#include "engine/read/extract_path.h"
#include "engine/read/selection.h"
#include "platform/path_text.h"

void ThrowCancelled() { throw CKelpaException(msg::Cancelled, ErrCancelled); }

// Without a progress display the answer is false, so a run with no display is never cancelled from
// here.
bool Notify(CCommandContext& context, unsigned phase, const ProgressInfo& info) {
  return context.progress != nullptr && context.progress->notify(phase, info);
}

void NotifyEntry(CCommandContext& context, unsigned phase, const ProgressInfo& info) {
  if (Notify(context, phase, info)) ThrowCancelled();
}

void OpenForReading(CArchive& archive, const std::string& path) {
  if (!archive.openForReading(path)) throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
}

CJobMeter::CJobMeter(CCommandContext& context, const std::string& archivePath) : context_(context) {
  platform::FileStatus status;
  // Standard input has no size to measure against (and "-" is no file to look at).
  if (context_.progress && !platform::IsStandardStreamName(archivePath) &&
      platform::GetFileStatus(archivePath, status)) {
    // Left unset when the size cannot be had; finish() then leaves done where the last reading put
    // it.
    job_.total = status.size;
  }
}

// Moves the meter to the full size, since the last position reported may lie short of it. The
// display's answer is dropped: a cancel asked for at this point changes nothing.
void CJobMeter::finish() {
  if (!context_.progress) return;
  if (job_.total) job_.done = job_.total;
  job_.entry = "";
  context_.progress->advance(job_);
}

bool CJobMeter::advance(const CArchive& archive, const std::string& entry) {
  if (!context_.progress) return false;
  const int64_t position = archive.sourcePosition();
  // A stream that cannot say where it is answers -1, which the cast would turn into an enormous
  // count; done then keeps its last value.
  if (position >= 0) job_.done = static_cast<uint64_t>(position);
  job_.entry = entry.c_str();
  return context_.progress->advance(job_);
}

// With no display there is nobody to ask, so the data is skipped without a callback. Otherwise the
// cancel leaves as an exception thrown from inside the callback, through skipData.
bool CJobMeter::skip(CArchive& archive, const std::string& entry) {
  if (!context_.progress) return archive.skipData();
  return archive.skipData([&] {
    if (advance(archive, entry)) ThrowCancelled();
  });
}

std::string StrippedName(const CCommandOptions& options, const std::string& name) {
  return options.stripComponents > 0 ? name_patterns::StripComponents(name, options.stripComponents) : name;
}

Destination DestinationOf(const CCommandOptions& options, CSelection& selection, const std::string& entryName) {
  Destination d;
  const int index = selection.select(entryName);
  // select() runs before the exclude test, so a pattern whose entries are all excluded still
  // counts as found and throwIfUnmatched does not report it.
  if (index < 0 || selection.excluded(entryName)) return d;
  const FileSpec& spec = options.fileList[static_cast<size_t>(index)];
  const std::string name = StrippedName(options, entryName);
  d.name = ExtractName(name, options.useDirectory);
  // An empty name alone is no refusal, as stripping may simply have left nothing; only a name that
  // IsUnsafeName objects to makes the command fail later.
  d.refused = d.empty() && IsUnsafeName(name, options.useDirectory);
  if (!d.empty()) {
    d.base = spec.baseDir;
    d.path = JoinPath(spec.baseDir, d.name);
  }
  return d;
}

std::string ShownEntryName(const CCommandContext& context, const std::string& name) {
  return ShownName(name, context.escapeNames);
}

bool IsDirectoryName(const std::string& name) { return EndsWithSeparator(name); }

CEntryHeader WalkView(const CCommandOptions& options, const CEntryHeader& read) {
  CEntryHeader view = read;
  if (options.utf8 && !read.utf8Name.empty()) {
    view.name = read.utf8Name;
    // The flag was set for the name just replaced, so it must not carry over to the pax name.
    view.nameUnwritable = false;
  }
  return view;
}

void NoteCopy(CFirstProblem& problem, CopyResult result, const std::string& name) {
  switch (result) {
    case CopyResult::Done: break;
    case CopyResult::NotCreated:
    case CopyResult::WriteFailed: problem.note(msg::FileWritePrefix, name, ErrArchiveWrite); break;
    case CopyResult::DirectoryNotMade: problem.note(msg::DirectoryMakePrefix, name, ErrArchiveWrite); break;
    case CopyResult::LinkInPath: problem.note(msg::LinkInPathPrefix, name, ErrArchiveWrite); break;
    case CopyResult::DataDamaged: problem.note(msg::DamagedDataPrefix, name, ErrFileRead); break;
  }
}

// A link in the way keeps its own result, whatever was being made. The other failures become
// otherwise, with which the caller says what it was making, for example DirectoryNotMade for a
// directory.
CopyResult FromPlacing(platform::PlaceResult placed, CopyResult otherwise) {
  switch (placed) {
    case platform::PlaceResult::Done: return CopyResult::Done;
    case platform::PlaceResult::LinkInPath: return CopyResult::LinkInPath;
    case platform::PlaceResult::Failed:
    case platform::PlaceResult::Changed:
    case platform::PlaceResult::Unsupported: break;
  }
  return otherwise;
}

void CloseAfterWalk(CArchive& archive, CFirstProblem& problem, const std::string& lastEntry,
                    const std::string& archiveName, bool probeEnd) {
  // Asked while the archive is still open, as is endsDamaged() below, which has to read from the
  // stream.
  const bool singleFile = archive.isSingleFile();
  // A compressed stream may skip lazily (zlib does): a read after the skip makes it happen, so
  // that a single compressed file cut short or failing its check is found here as well.
  const bool damaged = probeEnd && singleFile && !lastEntry.empty() && archive.endsDamaged();
  // close() stands first so that it runs even when damage is already known; with the operands
  // swapped, || would skip it.
  if (!archive.close() || damaged) {
    problem.note(msg::DamagedDataPrefix, singleFile && !lastEntry.empty() ? lastEntry : archiveName, ErrFileRead);
  }
}
