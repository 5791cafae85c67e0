// The progress dialog's thread, its window procedure and the Cancel state it hands back.
#include "engine/front/win32/progress_dialog.h"

#include <commctrl.h>

#include <cstring>

#include <memory>

#include "engine/front/progress_display.h"
#include "engine/front/progress_text.h"
#include "engine/front/run.h"
#include "engine/front/win32/window_library.h"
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

// Asks the dialog to go; the close box's WM_CLOSE is the user's, and cancels.
const UINT WM_END_DIALOG = WM_APP + 1;
constexpr UINT_PTR JobTimer = 1;
constexpr UINT JobTimerMs = 100;
constexpr int BarRange = 1000;

// Cancel, Escape and the close box: the command stops at its next read or write.
void RequestCancel(HWND window, CProgressDialog* dialog) {
  if (!dialog || dialog->cancelRequested.exchange(true)) return;
  HWND button = Window().GetDlgItem(window, IDCANCEL);
  Window().SetWindowTextA(button, "Cancelling...");
  Window().EnableWindow(button, FALSE);
}

void ShowJob(HWND window, CProgressDialog& dialog) {
  JobProgress job;
  std::string entry;
  EnterCriticalSection(&dialog.jobLock);
  const bool changed = dialog.jobChanged;
  job = dialog.job;
  entry = dialog.jobEntry;
  dialog.jobChanged = false;
  LeaveCriticalSection(&dialog.jobLock);
  if (!changed) return;
  const double seconds = (GetTickCount() - dialog.startTick) / 1000.0;
  std::string summary = ProgressSummary(job, seconds);
  if (dialog.cancelRequested) summary = "Cancelling...  " + summary;
  Window().SetDlgItemTextA(window, IDC_PROGRESS_JOB, summary.c_str());
  if (!entry.empty()) Window().SetDlgItemTextA(window, IDC_PROGRESS_PATH, DisplayName(entry).c_str());
  if (job.total) {
    const uint64_t done = job.done < job.total ? job.done : job.total;
    Window().SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(done * BarRange / job.total), 0);
  }
}

}  // namespace

CProgressDialog::~CProgressDialog() {
  CloseDialog(*this);
  DeleteCriticalSection(&jobLock);
}

HWND StartDialog(CProgressDialog& dialog, HWND parent) {
  dialog.parentWindow = parent;
  if (!WindowFunctions()) return nullptr;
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
  // The bar's window class.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  if (const auto start = CommonControlsStart()) start(&controls);
  HWND window = Window().CreateDialogParamA(ThisModule(), MAKEINTRESOURCEA(IDD_PROGRESS), dialog.parentWindow,
                                   ProgressDialogProc, reinterpret_cast<LPARAM>(&dialog));
  if (!window) {
    dialog.started.set();
    return 0;
  }
  Window().ShowWindow(window, SW_SHOWNORMAL);
  Window().UpdateWindow(window);
  dialog.dialogWindow = window;
  dialog.started.set();

  MSG message;
  while (Window().GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (!Window().IsDialogMessageA(window, &message)) {
      Window().TranslateMessage(&message);
      Window().DispatchMessageA(&message);
    }
  }
  return 0;
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = reinterpret_cast<CProgressDialog*>(Window().GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    Window().SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    dialog = reinterpret_cast<CProgressDialog*>(lParam);
    std::string caption = std::string("kelpa - ") + dialog->activity;
    Window().SetWindowTextA(window, caption.c_str());
    Window().SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, BarRange);
    dialog->startTick = GetTickCount();
    Window().SetTimer(window, JobTimer, JobTimerMs, nullptr);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    RequestCancel(window, dialog);
    return TRUE;
  }
  if (message == WM_END_DIALOG) {
    Window().DestroyWindow(window);
    return TRUE;
  }
  if (message == WM_TIMER && wParam == JobTimer) {
    if (dialog) ShowJob(window, *dialog);
    return TRUE;
  }
  if (message == WM_DESTROY) {
    Window().KillTimer(window, JobTimer);
    Window().PostQuitMessage(0);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) != IDCANCEL) return FALSE;
    RequestCancel(window, dialog);
    return TRUE;
  }
  const unsigned progressMessage = ProgressMessage();
  if (progressMessage != 0 && message == progressMessage) {
    const auto* info = reinterpret_cast<const ProgressInfo*>(lParam);
    if (info && info->destPath[0] == '\0' && wParam == ProgressEnd) {
      // The end of the whole extraction: nothing is left to show.
      Window().ShowWindow(window, SW_HIDE);
    } else if (info && info->destPath[0] != '\0') {
      // destPath may fill its field; the zero bytes behind it end the text.
      const std::string path(info->destPath, strnlen(info->destPath, sizeof info->destPath));
      Window().SetDlgItemTextA(window, IDC_PROGRESS_PATH, DisplayName(path).c_str());
      Window().SetDlgItemInt(window, IDC_PROGRESS_BYTES, info->bytesDone, FALSE);
    }
    if (dialog && dialog->cancelRequested) {
      Window().ReplyMessage(1);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

void CloseDialog(CProgressDialog& dialog) {
  if (!dialog.dialogThread.joinable()) return;
  if (dialog.dialogWindow) Window().SendMessageA(dialog.dialogWindow, WM_END_DIALOG, 0, 0);
  dialog.dialogThread.join();
  dialog.dialogWindow = nullptr;
}

bool CDialogProgressSink::notify(unsigned phase, const ProgressInfo& info) {
  return Window().SendMessageA(dialog_.dialogWindow, ProgressMessage(), phase, reinterpret_cast<LPARAM>(&info)) != 0;
}

bool CDialogProgressSink::advance(const JobProgress& job) {
  EnterCriticalSection(&dialog_.jobLock);
  dialog_.job = job;
  try {
    dialog_.jobEntry = job.entry ? job.entry : "";
  } catch (...) {
    // No memory for the name: the numbers still show.
  }
  dialog_.job.entry = "";
  dialog_.jobChanged = true;
  LeaveCriticalSection(&dialog_.jobLock);
  return dialog_.cancelRequested;
}

namespace {

// The Windows progress display: the dialog, owned by the caller's window when there is one.
class CDialogDisplay : public CProgressDisplay {
public:
  IProgressSink* open(CRunContext& run) override {
    dialog_.activity = run.options.command == 'c' ? "creating" : "extracting";
    HWND window = StartDialog(dialog_, static_cast<HWND>(run.ownerWindow));
    if (!window) return nullptr;
    run_ = &run;
    run.dialogWindow.store(window);
    sink_.reset(new CDialogProgressSink(dialog_));
    return sink_.get();
  }
  void close() override {
    // The caller's loop lets go of the window before it is destroyed.
    if (run_) run_->dialogWindow.store(nullptr);
    run_ = nullptr;
    CloseDialog(dialog_);
  }
  ~CDialogDisplay() override { close(); }

private:
  CRunContext* run_ = nullptr;
  CProgressDialog dialog_;
  std::unique_ptr<CDialogProgressSink> sink_;
};

}  // namespace

std::unique_ptr<CProgressDisplay> CreateProgressDisplay() {
  return std::unique_ptr<CProgressDisplay>(new CDialogDisplay);
}
