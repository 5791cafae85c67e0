// The "c" command: an archive made of the files the command line selects.
#pragma once

class CCommandContext;
class CCommandOptions;
class IProgressSink;

// The "c" command: creates the archive and packs every selected file. Throws CKelpaException.
// With a progress sink the whole job (the selected files' bytes) is shown as it goes, and a
// cancel stops it with ErrCancelled and deletes the unfinished archive (never standard output).
void CreateArchive(const CCommandOptions& options, IProgressSink* progress = nullptr);
// The same with the command's context: its progress sink, and where v names each entry as it is
// packed (the output, or the messages stream when the archive itself goes to standard output).
void CreateArchive(const CCommandOptions& options, CCommandContext& context);
