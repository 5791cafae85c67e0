// The progress display of one command run: the dialog on Windows, a line on the terminal on
// POSIX. RunCommand opens it when the command line asks for one and closes it when the command
// ends, whichever way it ends.
#pragma once

#include <memory>

#include "engine/common/command_options.h"
#include "engine/common/progress.h"

class CProgressDisplay {
public:
  virtual ~CProgressDisplay() = default;
  // Shows the display (on Windows also stores the dialog in options.dialogWindow) and returns the
  // sink for the command's notifications, or null when no display could be shown; the command
  // then runs without one.
  virtual IProgressSink* open(CCommandOptions& options) = 0;
  // Takes the display down; nothing when it is not shown.
  virtual void close() = 0;
};

std::unique_ptr<CProgressDisplay> CreateProgressDisplay();

// Windows: runs RunCommand on a worker thread while the calling thread pumps its messages, and
// returns once the worker has ended. POSIX, which has no windows: RunCommand on this thread.
void RunOnWorkerThread(CCommandOptions& options);
