// Worker mode: the command runs on a thread of its own while the caller's thread keeps its
// windows alive by pumping their messages.
#include <windows.h>

#include <string>

#include "engine/common/kelpa_exception.h"
#include "engine/front/progress_display.h"
#include "engine/front/run.h"
#include "engine/front/win32/progress_dialog.h"

namespace {

DWORD WINAPI WorkerThread(LPVOID parameter) {
  // RunCommand stores every failure itself; nothing may leave a thread's start function.
  RunCommand(*static_cast<CCommandOptions*>(parameter));
  return 0;
}

void WaitForWorkerEnd(HANDLE worker) {
  DWORD code = 0;
  while (GetExitCodeThread(worker, &code) && code == STILL_ACTIVE) Sleep(1);
}

// Dispatches one message of the caller's thread, routing keys of the dialog to it.
void Deliver(const CCommandOptions& options, MSG& message) {
  HWND dialog = static_cast<HWND>(options.dialogWindow);
  if (dialog && IsDialogMessageA(dialog, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

void RunOnWorkerThread(CCommandOptions& options) {
  options.threadEndMessage = RegisterWindowMessageA("wm_main_thread_end");
  options.mainThreadId = GetCurrentThreadId();
  // The worker posts to this thread; make sure it has a message queue before the worker runs.
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

  HANDLE worker = CreateThread(nullptr, 0, WorkerThread, &options, 0, nullptr);
  if (!worker) {
    options.threadEndMessage = 0;
    RunCommand(options);
    return;
  }

  // The loop ends with the worker's end message, and also when the worker ends without posting
  // it: a thread can die without reaching the end of RunCommand, and its message can be lost
  // while a modal loop of the caller runs. A quit message does not end the wait, because the
  // worker still uses the options that the caller's stack holds; it is posted again afterwards
  // for the caller's own loop.
  bool quit = false;
  WPARAM quitCode = 0;
  bool ended = false;
  while (!ended) {
    DWORD woke = MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;  // the worker has ended (or the wait failed)
    while (!ended && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
      } else if (message.hwnd == nullptr && message.message == options.threadEndMessage) {
        ended = true;
      } else {
        Deliver(options, message);
      }
    }
  }
  WaitForWorkerEnd(worker);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  // An end message that arrived together with the worker's end is not left for the caller.
  while (PeekMessageA(&message, reinterpret_cast<HWND>(-1), options.threadEndMessage,
                      options.threadEndMessage, PM_REMOVE)) {
    ended = true;
  }
  // A worker that ended without its end message did not finish the command: never report that
  // as success.
  if (!ended && options.errorCode == 0) {
    options.errorCode = ErrInternal;
    options.errorMessage = std::string(msg::InternalError) + ": the command's thread ended early";
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

namespace {

class CDialogDisplay : public CProgressDisplay {
public:
  IProgressSink* open(CCommandOptions& options) override {
    HWND window = StartDialog(dialog_, static_cast<HWND>(options.ownerWindow));
    options.dialogWindow = window;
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
