// The reading commands: extract ("x"), print ("p") and list ("l").
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CCommandContext;
class CCommandOptions;

// Extracts (or with printToOutput writes to context.output) every entry that a file argument's
// pattern matches, below that argument's base directory under the name ExtractName gives it; an
// entry no pattern matches, or whose name must not be written, is passed over. Each file is
// created safely (platform::COutputFile): no link on disk below the base is followed. The walk
// goes on past an entry whose data is damaged or cut short, that could not be created or
// written in full, or whose way leads through a link, and throws at its end for the first of
// them: ErrFileRead "archive data damaged or cut short[name]", ErrArchiveWrite "can't write
// file[name]", "can't make directory[name]" or "can't write through a link[name]". A damaged
// header ends the walk with its own error unless a problem came before it. Directories get their
// mode and times, and symbolic links are made, once the walk is over (a damaged header too).
// Throws ErrArchiveOpen when the archive does not open and ErrCancelled when the progress
// display asks to cancel.
void ExtractArchive(const CCommandOptions& options, CCommandContext& context);
// Copies the current entry of archive (its header just read) to destination, notifying the
// progress display: the directory part of destination is taken as given, its last component
// is created safely (a name ending in a separator makes a directory). True when the whole entry
// was written and its data was whole; false when the destination could not be created, the data
// was damaged or short, or the file took fewer bytes. Throws ErrCancelled on a cancel.
bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination);
// Writes "filename	filesize" and one line "name	size" per entry to context.output. Throws,
// once what was read is written, ErrFileRead "archive data damaged or cut short[name]" when an
// entry's data cannot be skipped or the stream reports damage at its end (name: the entry, or
// the archive for a container), and ErrArchiveOpen and the readers' header errors.
void ListArchive(const CCommandOptions& options, CCommandContext& context);

// The local date and time of t in the DOS encoding of the progress record; 1 January 1980
// (33) and 0 for t = 0 or a time the C runtime cannot convert.
uint16_t DosDate(int64_t t);
uint16_t DosTime(int64_t t);
// Five bytes: "--", 'H' or '-', 'R' or '-', NUL: hidden when the owner may not read, read-only
// when the owner may not write.
void AttributeText(uint32_t mode, char* buffer);
