// The progress dialog: a modeless dialog (template 103) on a thread of its own, fed by the
// extract command's "wm_arcextract" notifications, with a Cancel button whose state travels back
// in the answer to the next notification.
#pragma once

#include <windows.h>

#include "engine/common/progress.h"
#include "engine/front/win32/thread_handles.h"

struct CProgressDialog {
  CProgressDialog() = default;
  CProgressDialog(const CProgressDialog&) = delete;
  CProgressDialog& operator=(const CProgressDialog&) = delete;
  ~CProgressDialog();

  // Written by the dialog thread only; read there when a notification arrives.
  bool cancelRequested = false;
  HWND dialogWindow = nullptr;
  HWND parentWindow = nullptr;
  CThread dialogThread;
  // Set by the dialog thread once the dialog exists (dialogWindow is stored) or could not be
  // made (dialogWindow stays null). StartDialog waits on it.
  CEvent started;
};

// Starts the dialog thread and returns the dialog, or null when it could not be made (the command
// then runs without one).
HWND StartDialog(CProgressDialog& dialog, HWND parent);

// Closes the dialog and waits until its thread has ended; nothing when there is no dialog thread.
void CloseDialog(CProgressDialog& dialog);

DWORD WINAPI DialogThread(LPVOID dialog);
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sends each notification synchronously to the dialog; the answer is nonzero after Cancel.
class CDialogProgressSink : public IProgressSink {
public:
  explicit CDialogProgressSink(HWND dialog) : dialog_(dialog) {}
  bool notify(unsigned phase, const ProgressInfo& info) override;

private:
  HWND dialog_;
};
