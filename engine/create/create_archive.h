#pragma once

class CCommandOptions;

// The "c" command: creates the archive and packs every selected file. Throws CKelpaException.
void CreateArchive(const CCommandOptions& options);
