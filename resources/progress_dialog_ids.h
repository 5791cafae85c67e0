// Ids of the progress dialog, shared by its template and the code that drives it.
#pragma once

#define IDD_PROGRESS 103        // the dialog template
#define IDC_PROGRESS_PATH 1001  // text: where the entry is being written
#define IDC_PROGRESS_BYTES 1002 // number: bytes of the entry written so far
// The Cancel button is the standard IDCANCEL (2).
