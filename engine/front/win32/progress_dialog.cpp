#include "engine/front/win32/progress_dialog.h"

#include "engine/front/run.h"
#include "resources/progress_dialog_ids.h"

namespace {

// The module whose resources hold template 103: the one this code is linked into (kelpa.dll,
// or kelpa.exe and the test programs, which carry the same dialog resource).
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ProgressDialogProc), &module);
  return module;
}

// Polls a thread's exit code every millisecond until it no longer reports that it runs.
void WaitForThreadEnd(HANDLE thread) {
  DWORD code = 0;
  while (GetExitCodeThread(thread, &code) && code == STILL_ACTIVE) Sleep(1);
}

}  // namespace

CProgressDialog::~CProgressDialog() { CloseDialog(*this); }

HWND StartDialog(CProgressDialog& dialog, HWND parent) {
  dialog.parentWindow = parent;
  dialog.startState = 0;
  dialog.dialogThread = CreateThread(nullptr, 0, DialogThread, &dialog, 0, nullptr);
  if (!dialog.dialogThread) return nullptr;
  while (InterlockedCompareExchange(&dialog.startState, 0, 0) == 0) Sleep(1);
  if (dialog.startState < 0) {
    // The thread ends by itself when the dialog could not be made.
    WaitForThreadEnd(dialog.dialogThread);
    CloseHandle(dialog.dialogThread);
    dialog.dialogThread = nullptr;
  }
  return dialog.dialogWindow;
}

DWORD WINAPI DialogThread(LPVOID parameter) {
  CProgressDialog& dialog = *static_cast<CProgressDialog*>(parameter);
  HWND window = CreateDialogParamA(ThisModule(), MAKEINTRESOURCEA(IDD_PROGRESS), dialog.parentWindow,
                                   ProgressDialogProc, reinterpret_cast<LPARAM>(&dialog));
  if (!window) {
    InterlockedExchange(&dialog.startState, -1);
    return 0;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  dialog.dialogWindow = window;
  InterlockedExchange(&dialog.startState, 1);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  Sleep(0);
  return 0;
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = reinterpret_cast<CProgressDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return TRUE;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) != IDCANCEL) return FALSE;
    if (dialog) dialog->cancelRequested = true;
    return TRUE;
  }
  if (progressMessage != 0 && message == progressMessage) {
    const auto* info = reinterpret_cast<const ProgressInfo*>(lParam);
    if (info) {
      // destPath may fill its field; the zero bytes behind it end the text.
      SetDlgItemTextA(window, IDC_PROGRESS_PATH, info->destPath);
      SetDlgItemInt(window, IDC_PROGRESS_BYTES, info->bytesDone, FALSE);
    }
    if (dialog && dialog->cancelRequested) {
      ReplyMessage(1);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

void CloseDialog(CProgressDialog& dialog) {
  if (!dialog.dialogThread) return;
  if (dialog.dialogWindow) SendMessageA(dialog.dialogWindow, WM_CLOSE, 0, 0);
  WaitForThreadEnd(dialog.dialogThread);
  CloseHandle(dialog.dialogThread);
  dialog.dialogWindow = nullptr;
  dialog.dialogThread = nullptr;
}

bool CDialogProgressSink::notify(unsigned phase, const ProgressInfo& info) {
  return SendMessageA(dialog_, progressMessage, phase, reinterpret_cast<LPARAM>(&info)) != 0;
}
