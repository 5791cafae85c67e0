// The progress dialog: a modeless dialog (template 103) on a thread of its own, fed by the
// extract command's "wm_arcextract" notifications, with a Cancel button whose state travels back
// in the answer to the next notification.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "engine/common/progress.h"
#include "engine/front/win32/thread_handles.h"

struct CProgressDialog {
  CProgressDialog() { InitializeCriticalSection(&jobLock); }
  CProgressDialog(const CProgressDialog&) = delete;
  CProgressDialog& operator=(const CProgressDialog&) = delete;
  ~CProgressDialog();

  // Set by the dialog thread (Cancel, Escape, the close box); read there when a notification
  // arrives and by the command's thread between its reads.
  std::atomic<bool> cancelRequested{false};
  // The caption's verb ("extracting", "creating").
  const char* activity = "";
  HWND dialogWindow = nullptr;
  HWND parentWindow = nullptr;
  CThread dialogThread;
  // Set by the dialog thread once the dialog exists (dialogWindow is stored) or could not be
  // made (dialogWindow stays null). StartDialog waits on it.
  CEvent started;

  // The whole job as the command last reported it, handed to the dialog thread under the lock;
  // the dialog shows it on its timer, at most ten times a second.
  CRITICAL_SECTION jobLock;
  JobProgress job;
  std::string jobEntry;
  bool jobChanged = false;
  DWORD startTick = 0;
};

// Starts the dialog thread and returns the dialog, or null when it could not be made (the command
// then runs without one).
HWND StartDialog(CProgressDialog& dialog, HWND parent);

// Closes the dialog and waits until its thread has ended; nothing when there is no dialog thread.
void CloseDialog(CProgressDialog& dialog);

DWORD WINAPI DialogThread(LPVOID dialog);
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sends each notification synchronously to the dialog; the answer is nonzero after Cancel. The
// whole job's progress is left for the dialog to pick up, so the command never waits for it.
class CDialogProgressSink : public IProgressSink {
public:
  explicit CDialogProgressSink(CProgressDialog& dialog) : dialog_(dialog) {}
  bool notify(unsigned phase, const ProgressInfo& info) override;
  bool advance(const JobProgress& job) override;

private:
  CProgressDialog& dialog_;
};
