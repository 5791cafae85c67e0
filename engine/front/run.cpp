#include "engine/front/run.h"

#include "engine/create/create_archive.h"
#include "engine/front/failure.h"
#include "engine/common/kelpa_exception.h"
#include "engine/front/progress_display.h"
#include "engine/read/read_commands.h"

unsigned progressMessage = 0;
void (*commandOverrideForTesting)(CCommandOptions& options) = nullptr;

namespace {

void Dispatch(CCommandOptions& options) {
  void (*command)(CCommandOptions&) = nullptr;
  switch (options.command) {
    case 'c': command = CreateArchive; break;
    case 'x': command = ExtractArchive; break;
    case 'l': command = ListArchive; break;
    default: throw CKelpaException(msg::NoCommand, ErrCommandLine);
  }
  if (commandOverrideForTesting) command = commandOverrideForTesting;
  command(options);
}

}  // namespace

void RunCommand(CCommandOptions& options) {
  // Destroying the display closes it, also when the command ends by an exception or when
  // making the display itself fails.
  std::unique_ptr<CProgressDisplay> display;
  try {
    display = CreateProgressDisplay();
    if (options.displayDialog) options.progress = display->open(options);
    Dispatch(options);
  } catch (...) {
    options.progress = nullptr;
    if (display) display->close();
    // The end message goes out before the error is stored: the thread waiting for it reads the
    // error only once this thread has ended.
    PostThreadEndMessage(options);
    options.errorCode = CurrentFailure(options.errorMessage);
    return;
  }
  options.progress = nullptr;
  display->close();
  PostThreadEndMessage(options);
}

void Run(CCommandOptions& options) {
  if (options.messageLoop && options.ownerWindow) {
    RunOnWorkerThread(options);
  } else {
    RunCommand(options);
  }
}
