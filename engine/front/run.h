// Running a parsed command: the load-time step, the run and the command dispatcher.
#pragma once

#include "engine/common/command_options.h"

// Id of the registered window message "wm_arcextract", which carries progress notifications to
// the progress dialog. Set once by EngineLoad on Windows; 0 on POSIX, where there are no window
// messages.
extern unsigned progressMessage;

// The engine's load-time step, called once when the library is loaded into a process (DllMain)
// and at the start of the command-line tool: registers "wm_arcextract" on Windows; nothing on
// POSIX.
void EngineLoad();

// Runs the command of fully parsed options. With a window and the message loop on (Windows), on a
// worker thread while the calling thread pumps its messages; otherwise on the calling thread.
// Any failure is stored in options.errorCode and options.errorMessage; nothing is thrown.
void Run(CCommandOptions& options);

// The dispatcher: 'c' create, 'x' extract (print when printToOutput), 'l' list; anything else
// fails with 0x801C "Command not specified.". Catches every failure and stores it in the options
// (a CKelpaException as it is, anything else as ErrInternal), after posting the thread-end
// message when one is set, so that nothing ever leaves the thread that runs the command.
void RunCommand(CCommandOptions& options);

// When set, RunCommand calls it in place of the create, extract and list commands. It lets the
// front end's tests drive the dispatcher, the stored error and failures of any kind without the
// commands themselves; nothing else sets it.
extern void (*commandOverrideForTesting)(CCommandOptions& options);

// Posts options.threadEndMessage to the thread options.mainThreadId when the message is set (it
// is only while a worker thread runs, on Windows). Does nothing otherwise.
void PostThreadEndMessage(const CCommandOptions& options);
