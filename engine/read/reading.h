// What the reading commands share: opening the archive, where an entry goes, the whole-job
// meter, the notifications about one entry and how a copy that went wrong is reported.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/first_problem.h"
#include "engine/common/progress.h"
#include "platform/platform.h"

class CArchive;
class CCommandContext;
class CCommandOptions;
class CEntryHeader;
class CSelection;

[[noreturn]] void ThrowCancelled();

// True when a progress display exists and the user has asked it to cancel.
bool Notify(CCommandContext& context, unsigned phase, const ProgressInfo& info);
// A notification about an entry: cancelling ends the command there (ErrCancelled).
void NotifyEntry(CCommandContext& context, unsigned phase, const ProgressInfo& info);

// Opens path for reading; throws ErrArchiveOpen "can't open archive file" when it does not open.
void OpenForReading(CArchive& archive, const std::string& path);

// The whole extraction as the display shows it: how far into the archive file the reading has
// got, of the file's size. Asked between reads, so that a cancel is seen within one read and
// not only at the next entry.
class CJobMeter {
public:
  CJobMeter(CCommandContext& context, const std::string& archivePath);
  // The walk is over: the whole archive was read.
  void finish();
  // True once the user has asked to cancel.
  bool advance(const CArchive& archive, const std::string& entry);
  // The skip of the current entry's data, in steps with a look at the meter between them (a
  // skip through a compressed stream decompresses everything it passes over); throws
  // ErrCancelled on a cancel. False when the stream cannot skip.
  bool skip(CArchive& archive, const std::string& entry);

private:
  CCommandContext& context_;
  JobProgress job_;
};

// Where an entry is written: below the base directory of the first file argument whose pattern
// selects it, under its name with --strip-components' leading components taken off and made
// safe (ExtractName). An entry no pattern selects, that an exclude pattern leaves out, that
// nothing is left of once stripped, or whose name must not be written gives an empty
// destination.
struct Destination {
  std::string base;
  std::string name;  // relative to base
  std::string path;  // base and name joined: what the progress record shows
  // A file argument's pattern matched the entry, but its name is refused for safety
  // (IsUnsafeName): the entry is passed over, and the command fails once the walk is over.
  bool refused = false;
  bool empty() const { return name.empty(); }
};

Destination DestinationOf(const CCommandOptions& options, CSelection& selection, const std::string& entryName);

// The name an entry makes on disk, leading components stripped as --strip-components says
// (empty when none is left): what ExtractName then makes safe, for the entry and for the target
// of a hard link alike.
std::string StrippedName(const CCommandOptions& options, const std::string& name);

// Where v's names and the list's lines show an entry's name: as it is, or escaped for a person
// (CCommandContext::escapeNames).
std::string ShownEntryName(const CCommandContext& context, const std::string& name);

// A name that ends with a separator is a directory's (tar writes directories so, and the cpio
// reader hands them out so); it makes its directory and holds no file. The separator must be a
// character of its own: the trail byte 0x5C of a double-byte character is none.
bool IsDirectoryName(const std::string& name);

// The entry as the walk sees it: with UTF-8 names (--utf8=1) the pax name as it was written.
CEntryHeader WalkView(const CCommandOptions& options, const CEntryHeader& read);

// How making one entry ended. Every way but Done is one of the problems that the walk goes on
// past and reports once it is over: data that breaks off or fails to decode is damage in the
// archive itself; a file that could not be created or replaced, or that took fewer bytes than it
// was given (a full disk), has lost data; an entry whose way below the base leads through a
// link already on disk is refused.
enum class CopyResult { Done, NotCreated, DirectoryNotMade, LinkInPath, DataDamaged, WriteFailed };

// Keeps result, unless Done, as the walk's problem with the entry's name.
void NoteCopy(CFirstProblem& problem, CopyResult result, const std::string& name);

CopyResult FromPlacing(platform::PlaceResult placed, CopyResult otherwise);

// The end of a walk: closes the archive and keeps, as problem, damage that the stream knows of
// only at its end (the .Z reader stops at corrupt data as if the content ended there, and
// gzip's truncation shows when it closes). A single compressed file's one entry, lastEntry, is
// then the damaged one; in a container it may be any, so the archive is named.
void CloseAfterWalk(CArchive& archive, CFirstProblem& problem, const std::string& lastEntry,
                    const std::string& archiveName, bool probeEnd);
