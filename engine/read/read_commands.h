// The reading commands: extract ("x"), print ("p") and list ("l").
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CCommandContext;
class CCommandOptions;

// Extracts (or with printToOutput writes to context.output) every entry that a file argument's
// pattern matches, to where ExtractPath puts it under that argument's base directory; an entry
// no pattern matches, or whose name must not be written, is passed over. The walk goes on past
// an entry whose data is damaged or that could not be written in full, and throws at its end
// ErrFileRead "archive data damaged or cut short[name]" or ErrArchiveWrite "can't write
// file[name]" for the first of them. Throws ErrArchiveOpen when the archive does not open,
// ErrCancelled when the progress display asks to cancel, and the readers' header errors.
void ExtractArchive(const CCommandOptions& options, CCommandContext& context);
// Copies the current entry of archive (its header just read) to destination, notifying the
// progress display. True when the whole entry was written; false when the destination could not
// be created (a directory entry is one), the data was damaged or short, or the file took fewer
// bytes. Throws ErrCancelled on a cancel.
bool ExtractEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                  const std::string& destination);
// Writes "filename	filesize" and one line "name	size" per entry to context.output; ends
// quietly at the first entry whose data cannot be skipped. Throws ErrArchiveOpen and the
// readers' header errors.
void ListArchive(const CCommandOptions& options, CCommandContext& context);

// The local date and time of t in the DOS encoding of the progress record; 1 January 1980
// (33) and 0 for t = 0 or a time the C runtime cannot convert.
uint16_t DosDate(int64_t t);
uint16_t DosTime(int64_t t);
// Five bytes: "--", 'H' or '-', 'R' or '-', NUL: hidden when the owner may not read, read-only
// when the owner may not write.
void AttributeText(uint32_t mode, char* buffer);
