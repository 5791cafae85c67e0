// The dispatcher and the run: which command runs, how its failure is stored, the end message and
// the registration of the progress message.
#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/front/command_line.h"
#include "engine/common/kelpa_exception.h"
#include "engine/front/run.h"

namespace {

// Shares the hook that stands in for the real commands, so a test decides what a command does or
// throws, and the stream handed to each run context.
class Dispatcher : public ::testing::Test {
protected:
  // The hook is a global: left set, it would replace the commands of later tests too.
  void TearDown() override { commandOverrideForTesting = nullptr; }
  std::ostringstream sink_;
};

// At namespace scope, so the lambda without captures can append to it.
std::string seen;

TEST_F(Dispatcher, RunsTheCommandOfTheLetter) {
  commandOverrideForTesting = [](CRunContext& run) {
    seen += run.options.command;
    seen += run.options.printToOutput ? "p" : "";
  };
  seen.clear();
  for (const char* line : {"cf a.tar b", "x a.tar", "p a.tar", "t a.tar", "l a.tar"}) {
    CCommandOptions options;
    ParseCommandLine(options, line);
    CRunContext run(options, sink_, nullptr);
    ::Run(run);
    EXPECT_EQ(run.errorCode, 0) << line;
  }
  // One letter per line, plus a "p" when printing: cf gives "c", x gives "x", p is an extract that
  // prints and gives "xp", t and l both give "l".
  EXPECT_EQ(seen, "cxxpll");
}

TEST_F(Dispatcher, StoresTheFailureInsteadOfThrowing) {
  // No letter is set and no hook is installed, so the error comes from the dispatcher itself.
  CCommandOptions noCommand;
  CRunContext none(noCommand, sink_, nullptr);
  ASSERT_NO_THROW(RunCommand(none));
  EXPECT_EQ(none.errorCode, ErrCommandLine);
  EXPECT_EQ(none.errorMessage, "Command not specified.");

  commandOverrideForTesting = [](CRunContext&) { throw CKelpaException(msg::FileOpen, ErrFileRead); };
  CCommandOptions create;
  create.command = 'c';
  CRunContext failing(create, sink_, nullptr);
  ASSERT_NO_THROW(RunCommand(failing));
  EXPECT_EQ(failing.errorCode, ErrFileRead);
  EXPECT_EQ(failing.errorMessage, "can't read file");

  // An exception that carries no code of its own is stored as ErrInternal with a fixed text.
  commandOverrideForTesting = [](CRunContext&) { throw std::bad_alloc(); };
  CCommandOptions extract;
  extract.command = 'x';
  CRunContext exhausted(extract, sink_, nullptr);
  ASSERT_NO_THROW(RunCommand(exhausted));
  EXPECT_EQ(exhausted.errorCode, ErrInternal);
  EXPECT_EQ(exhausted.errorMessage, "not enough memory");
}

TEST_F(Dispatcher, ParsingRunsNothing) {
  // Static, so the lambda reaches it without a capture; set to 0 below because it outlives one run
  // of the test.
  static int runs;
  runs = 0;
  commandOverrideForTesting = [](CRunContext&) { ++runs; };
  CCommandOptions options;
  ParseCommandLine(options, "x a.tar");
  EXPECT_EQ(runs, 0);
}

TEST_F(Dispatcher, RunStoresTheCommandsFailure) {
  commandOverrideForTesting = [](CRunContext&) { throw CKelpaException(msg::Cancelled, ErrCancelled); };
  CCommandOptions options;
  ParseCommandLine(options, "x a.tar");
  CRunContext run(options, sink_, nullptr);
  // The "::" is needed: inside a fixture, plain Run would name the member of testing::Test.
  ASSERT_NO_THROW(::Run(run));
  EXPECT_EQ(run.errorCode, ErrCancelled);
  EXPECT_EQ(run.errorMessage, "Cancel button was pushed.");
}

#ifdef _WIN32
TEST(ProgressMessage, IsRegisteredOnFirstUse) {
  // Windows gives registered messages numbers from 0xC000 to 0xFFFF, and 0 on failure; the same
  // name yields the same number again.
  EXPECT_GE(ProgressMessage(), 0xC000u);
  EXPECT_EQ(ProgressMessage(), RegisterWindowMessageA("wm_arcextract"));
}

// Collects the thread-end messages waiting in this thread's queue.
int EndMessagesWaiting(UINT message) {
  // PM_REMOVE empties the queue of this message, so the next count starts from zero.
  int n = 0;
  MSG m;
  while (PeekMessageA(&m, nullptr, message, message, PM_REMOVE)) ++n;
  return n;
}

TEST_F(Dispatcher, PostsTheEndMessageWhenOneIsSet) {
  const UINT end = RegisterWindowMessageA("wm_main_thread_end");
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
  commandOverrideForTesting = [](CRunContext& run) {
    if (run.options.archiveName == "fail.tar") throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
  };
  for (const char* archive : {"ok.tar", "fail.tar"}) {
    CCommandOptions options;
    options.command = 'x';
    options.archiveName = archive;
    CRunContext run(options, sink_, nullptr);
    run.threadEndMessage = end;
    // Posting to the test's own thread lets it count the messages itself.
    run.mainThreadId = GetCurrentThreadId();
    RunCommand(run);
    // One message per run, even when the command threw.
    EXPECT_EQ(EndMessagesWaiting(end), 1) << archive;
  }
  CCommandOptions options;
  options.command = 'x';
  // threadEndMessage is left alone here, so nothing may be posted.
  CRunContext calling(options, sink_, nullptr);
  RunCommand(calling);
  EXPECT_EQ(EndMessagesWaiting(end), 0);
}
#else
TEST(ProgressMessage, HasNothingToRegister) {
  EXPECT_EQ(ProgressMessage(), 0u);
}
#endif

}  // namespace
