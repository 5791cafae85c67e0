// Running a parsed command: the run, the command dispatcher and the progress message.
#pragma once

#include "engine/front/run_context.h"

// Id of the registered window message "wm_arcextract", which carries progress notifications to
// the progress dialog. Registered on the first call, from whichever thread makes it (never
// from the library's load step, which runs under the loader lock); 0 on POSIX, where there
// are no window messages, and when the registration failed.
unsigned ProgressMessage();

// Runs the command. With a window and the message loop on (Windows), on a worker thread while
// the calling thread pumps its messages; otherwise on the calling thread. Any failure is stored
// in run.errorCode and run.errorMessage; nothing is thrown.
void Run(CRunContext& run);

// The dispatcher: 'c' create, 'x' extract (print when printToOutput), 'l' list; anything else
// fails with 0x801C "Command not specified.". Catches every failure and stores it in the run
// (a CKelpaException as it is, anything else as ErrInternal), after posting the thread-end
// message when one is set, so that nothing ever leaves the thread that runs the command.
void RunCommand(CRunContext& run);

// When set, RunCommand calls it in place of the create, extract and list commands. It lets the
// front end's tests drive the dispatcher, the stored error and failures of any kind without the
// commands themselves; nothing else sets it.
extern void (*commandOverrideForTesting)(CRunContext& run);

// Posts run.threadEndMessage to the thread run.mainThreadId when the message is set (it is only
// while a worker thread runs, on Windows). Does nothing otherwise.
void PostThreadEndMessage(const CRunContext& run);
