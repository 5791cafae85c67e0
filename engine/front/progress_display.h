// The progress display of one command run: the dialog on Windows, a line on the terminal on
// POSIX. RunCommand opens it when the command line asks for one and closes it when the command
// ends, whichever way it ends.
#pragma once

#include <memory>

#include "engine/common/progress.h"
#include "engine/front/run_context.h"

class CProgressDisplay {
public:
  virtual ~CProgressDisplay() = default;
  // Shows the display (on Windows also stores the dialog in run.dialogWindow) and returns the
  // sink for the command's notifications, or null when no display could be shown; the command
  // then runs without one.
  virtual IProgressSink* open(CRunContext& run) = 0;
  // Takes the display down; nothing when it is not shown.
  virtual void close() = 0;
};

std::unique_ptr<CProgressDisplay> CreateProgressDisplay();

// Windows: runs RunCommand on a worker thread while the calling thread pumps its messages, and
// returns once the worker has ended. POSIX, which has no windows: RunCommand on this thread.
void RunOnWorkerThread(CRunContext& run);
