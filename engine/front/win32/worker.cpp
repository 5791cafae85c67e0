// Worker mode: the command runs on a thread of its own while the caller's thread keeps its
// windows alive by pumping their messages.
#include <windows.h>

#include <string>

#include "engine/common/kelpa_exception.h"
#include "engine/front/progress_display.h"
#include "engine/front/run.h"
#include "engine/front/win32/thread_handles.h"
#include "engine/front/win32/window_library.h"

namespace {

DWORD WINAPI WorkerThread(LPVOID parameter) {
  // RunCommand stores every failure itself; nothing may leave a thread's start function.
  RunCommand(*static_cast<CRunContext*>(parameter));
  return 0;
}

// Dispatches one message of the caller's thread, routing keys of the dialog to it.
void Deliver(const CRunContext& run, MSG& message) {
  HWND dialog = static_cast<HWND>(run.dialogWindow.load());
  if (dialog && Window().IsDialogMessageA(dialog, &message)) return;
  Window().TranslateMessage(&message);
  Window().DispatchMessageA(&message);
}

}  // namespace

void RunOnWorkerThread(CRunContext& run) {
  // Without the window libraries there is no loop to keep: the command runs here.
  if (!WindowFunctions()) {
    RunCommand(run);
    return;
  }
  run.threadEndMessage = Window().RegisterWindowMessageA("wm_main_thread_end");
  run.mainThreadId = GetCurrentThreadId();
  // The worker posts to this thread; make sure it has a message queue before the worker runs.
  MSG message;
  Window().PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

  CThread worker;
  if (!worker.start(WorkerThread, &run)) {
    run.threadEndMessage = 0;
    RunCommand(run);
    return;
  }

  // The loop ends with the worker's end message, and also when the worker ends without posting
  // it: a thread can die without reaching the end of RunCommand, and its message can be lost
  // while a modal loop of the caller runs. A quit message does not end the wait, because the
  // worker still uses the run that the caller's stack holds; it is posted again afterwards
  // for the caller's own loop.
  bool quit = false;
  WPARAM quitCode = 0;
  bool ended = false;
  const HANDLE workerEnd = worker.handle();
  while (!ended) {
    DWORD woke = Window().MsgWaitForMultipleObjects(1, &workerEnd, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;  // the worker has ended (or the wait failed)
    while (!ended && Window().PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
      } else if (message.hwnd == nullptr && message.message == run.threadEndMessage) {
        ended = true;
      } else {
        Deliver(run, message);
      }
    }
  }
  worker.join();
  // An end message that arrived together with the worker's end is not left for the caller.
  while (Window().PeekMessageA(&message, reinterpret_cast<HWND>(-1), run.threadEndMessage,
                      run.threadEndMessage, PM_REMOVE)) {
    ended = true;
  }
  // A worker that ended without its end message did not finish the command: never report that
  // as success.
  if (!ended && run.errorCode == 0) {
    run.errorCode = ErrInternal;
    run.errorMessage = msg::ThreadEndedEarly;
  }
  if (quit) Window().PostQuitMessage(static_cast<int>(quitCode));
}
