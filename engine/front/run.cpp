// Running a parsed command: the run, the dispatcher and the progress message.
#include "engine/front/run.h"

#include "engine/create/create_archive.h"
#include "engine/front/failure.h"
#include "engine/common/kelpa_exception.h"
#include "engine/front/progress_display.h"
#include "engine/read/read_commands.h"
#include "platform/platform.h"

void (*commandOverrideForTesting)(CRunContext& run) = nullptr;

namespace {

void Dispatch(CRunContext& run) {
  const CCommandOptions& options = run.options;
  switch (options.command) {
    case 'c': case 'x': case 'l': break;
    default: throw CKelpaException(msg::NoCommand, ErrCommandLine);
  }
  if (commandOverrideForTesting) {
    commandOverrideForTesting(run);
    return;
  }
  switch (options.command) {
    case 'c': CreateArchive(options, run); break;
    case 'x': ExtractArchive(options, run); break;
    case 'l': ListArchive(options, run); break;
  }
}

}  // namespace

void RunCommand(CRunContext& run) {
  // The command's names are spelled as its line says, on the thread that runs it (the worker
  // thread too).
  const platform::CUtf8NamesScope names(run.options.utf8);
  // Destroying the display closes it, also when the command ends by an exception or when
  // making the display itself fails.
  std::unique_ptr<CProgressDisplay> display;
  try {
    display = CreateProgressDisplay();
    if (run.options.displayDialog) run.progress = display->open(run);
    Dispatch(run);
  } catch (...) {
    run.progress = nullptr;
    if (display) display->close();
    // The end message goes out before the error is stored: the thread waiting for it reads the
    // error only once this thread has ended.
    PostThreadEndMessage(run);
    run.errorCode = CurrentFailure(run.errorMessage);
    return;
  }
  run.progress = nullptr;
  display->close();
  PostThreadEndMessage(run);
}

void Run(CRunContext& run) {
  if (run.options.messageLoop && run.ownerWindow) {
    RunOnWorkerThread(run);
  } else {
    RunCommand(run);
  }
}
