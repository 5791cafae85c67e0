// One run of a parsed command: the command, where it writes, and the front end's own plumbing
// (the caller's window, the dialog, the worker's end message) with the outcome of the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

#include "engine/common/command_options.h"

// A window handle as the engine carries it (an HWND on Windows; always null on POSIX).
using WindowHandle = void*;

// The commands see only the options and the CCommandContext part; the rest stays in the front.
class CRunContext : public CCommandContext {
public:
  CRunContext(const CCommandOptions& commandOptions, std::ostream& out, WindowHandle owner)
      : CCommandContext(out), options(commandOptions), ownerWindow(owner) {}

  const CCommandOptions& options;
  // The window passed to the engine entry.
  WindowHandle ownerWindow;
  // The progress dialog while it is shown, else null. The display owns it: it stores the window
  // once the dialog exists and clears it before the dialog goes, on the thread that runs the
  // command, while the caller's loop reads it on its own thread to route the dialog's keys, so
  // the loop never hands a destroyed window to IsDialogMessage.
  std::atomic<WindowHandle> dialogWindow{nullptr};
  // The registered "wm_main_thread_end" while a worker thread runs, and the thread it is
  // posted to; 0 otherwise.
  unsigned threadEndMessage = 0;
  unsigned long mainThreadId = 0;
  // The error that ended the run; code 0 means none.
  std::string errorMessage;
  int32_t errorCode = 0;
};
