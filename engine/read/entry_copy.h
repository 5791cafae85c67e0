// The copy of one entry's data to its file or to the output: plain data, and sparse files with
// their holes. The walk (extract_walk.h) decides what an entry makes; this writes a file's bytes.
#pragma once

#include <optional>

#include "engine/archive/entry_header.h"
#include "engine/read/reading.h"

class CArchive;
class CCommandContext;
class CCommandOptions;
class CEntryHeader;

// Copies the data of archive's current entry, entry being how the walk sees it (its name with
// --utf8=1), to destination (or to the output when printing), notifying the progress display
// (start, a step per full buffer, end) and, when given, the whole-job meter. A name that ends in
// a separator makes its directory instead. The entry's data is read or skipped to its end on
// every way out but a cancel (ErrCancelled, thrown), which abandons it.
// owner: who the file is given to (only the superuser gives one; null for none).
CopyResult CopyEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                     const CEntryHeader& entry, const Destination& destination, CJobMeter* meter,
                     const platform::Owner* owner = nullptr);

// Makes the directory of a directory entry; one that exists already is fine.
CopyResult MakeEntryDirectory(const Destination& destination);

// Creates the regular file of an entry, replacing what stands at its name, with the mode the
// entry records (Windows makes a read-only file read-only as it creates it).
CopyResult CreateEntryFile(const CArchive& archive, const CEntryHeader& entry, const Destination& destination,
                           platform::COutputFile& file);

// An entry's time for the disk, to the nanosecond: the one it records, whatever its value, else
// now (a format that records none).
platform::Timestamp TimeOr(const std::optional<EntryTime>& time, const platform::Timestamp& now);
