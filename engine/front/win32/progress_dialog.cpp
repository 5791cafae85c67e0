#include "engine/front/win32/progress_dialog.h"

#include <memory>

#include "engine/front/progress_display.h"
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

}  // namespace

CProgressDialog::~CProgressDialog() { CloseDialog(*this); }

HWND StartDialog(CProgressDialog& dialog, HWND parent) {
  dialog.parentWindow = parent;
  if (!dialog.started.valid()) return nullptr;
  dialog.started.reset();
  if (!dialog.dialogThread.start(DialogThread, &dialog)) return nullptr;
  // The thread's end also ends the wait: a thread that dies before it reports must not leave
  // the command waiting for ever.
  const HANDLE waits[] = {dialog.started.handle(), dialog.dialogThread.handle()};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0 || !dialog.dialogWindow) {
    // No dialog: the thread ends by itself (or has ended).
    dialog.dialogThread.join();
    dialog.dialogWindow = nullptr;
  }
  return dialog.dialogWindow;
}

DWORD WINAPI DialogThread(LPVOID parameter) {
  CProgressDialog& dialog = *static_cast<CProgressDialog*>(parameter);
  HWND window = CreateDialogParamA(ThisModule(), MAKEINTRESOURCEA(IDD_PROGRESS), dialog.parentWindow,
                                   ProgressDialogProc, reinterpret_cast<LPARAM>(&dialog));
  if (!window) {
    dialog.started.set();
    return 0;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  dialog.dialogWindow = window;
  dialog.started.set();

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
  const unsigned progressMessage = ProgressMessage();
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
  if (!dialog.dialogThread.joinable()) return;
  if (dialog.dialogWindow) SendMessageA(dialog.dialogWindow, WM_CLOSE, 0, 0);
  dialog.dialogThread.join();
  dialog.dialogWindow = nullptr;
}

bool CDialogProgressSink::notify(unsigned phase, const ProgressInfo& info) {
  return SendMessageA(dialog_, ProgressMessage(), phase, reinterpret_cast<LPARAM>(&info)) != 0;
}

namespace {

// The Windows progress display: the dialog, owned by the caller's window when there is one.
class CDialogDisplay : public CProgressDisplay {
public:
  IProgressSink* open(CRunContext& run) override {
    HWND window = StartDialog(dialog_, static_cast<HWND>(run.ownerWindow));
    run.dialogWindow = window;
    if (!window) return nullptr;
    sink_.reset(new CDialogProgressSink(window));
    return sink_.get();
  }
  void close() override { CloseDialog(dialog_); }

private:
  CProgressDialog dialog_;
  std::unique_ptr<CDialogProgressSink> sink_;
};

}  // namespace

std::unique_ptr<CProgressDisplay> CreateProgressDisplay() {
  return std::unique_ptr<CProgressDisplay>(new CDialogDisplay);
}
