// The ANSI adapter's part of loading the library, called by the plug-in's DllMain.
#pragma once

#include <windows.h>

#include "kpe.h"

// When the library is loaded into a process: creates the code-page lock and keeps what the ANSI
// job entry points need of the module, its handle and the ANSI output-file list whose outputPath
// KPEInitExportFormat publishes.
void AnsiLoad(HMODULE module, OutputFileList* ansiOutputList);
// When it is unloaded: deletes the lock.
void AnsiUnload();

namespace ansi {
// What AnsiLoad kept (null before it ran).
HMODULE SelfModule();
OutputFileList* AnsiOutputList();
}  // namespace ansi
