// Ids of the progress dialog, shared by its template and the code that drives it.
#pragma once

#define IDD_PROGRESS 103        // the dialog template
#define IDC_PROGRESS_PATH 1001  // text: where the entry is being written
#define IDC_PROGRESS_BYTES 1002 // number: bytes of the entry written so far
#define IDC_PROGRESS_BAR 1003   // progress bar (msctls_progress32): the whole job, 0 to 1000
#define IDC_PROGRESS_JOB 1004   // text: the whole job's share, sizes, rate and time left
// The Cancel button is the standard IDCANCEL (2).
