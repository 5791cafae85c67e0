#pragma once

class CCommandOptions;
class IProgressSink;

// The "c" command: creates the archive and packs every selected file. Throws CKelpaException.
// With a progress sink the whole job (the selected files' bytes) is shown as it goes, and a
// cancel stops it with ErrCancelled and deletes the unfinished archive.
void CreateArchive(const CCommandOptions& options, IProgressSink* progress = nullptr);
