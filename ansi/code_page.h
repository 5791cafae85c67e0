// The code page of every text conversion the adapter makes, decided when an adapter loads its
// entry table. Hosts of the NT family from Windows 2000 on convert with the calling thread's
// ANSI code page (CP_THREAD_ACP); Windows 9x and NT 4, which do not know it, use the system one.
#pragma once

#include <windows.h>

namespace ansi {

// CP_THREAD_ACP (3) until the first decision, then what the last decision gave. Read without
// the lock: every decision of one process gives the same value.
UINT AdapterCodePage();

// Decides AdapterCodePage under the code-page lock, filling the version record first if no one
// has yet. Needs AnsiLoad to have run.
void DecideCodePage();

// The decision itself: CP_THREAD_ACP for platform id 2 (NT) with a major version of 5 or more,
// CP_ACP otherwise.
UINT CodePageForVersion(const OSVERSIONINFOA& version);

// The operating system's version record, filled on first use (under the code-page lock) and
// shared with the temporary-folder rule of the InitRecord.
const OSVERSIONINFOA& OperatingSystemVersion();

}  // namespace ansi
