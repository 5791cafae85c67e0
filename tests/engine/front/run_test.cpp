// The dispatcher and the run: which command runs, how its failure is stored, the end message and
// the load-time registration.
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

class Dispatcher : public ::testing::Test {
protected:
  void TearDown() override { commandOverrideForTesting = nullptr; }
  std::ostringstream sink_;
};

std::string seen;

TEST_F(Dispatcher, RunsTheCommandOfTheLetter) {
  commandOverrideForTesting = [](CCommandOptions& o) {
    seen += o.command;
    seen += o.printToOutput ? "p" : "";
  };
  seen.clear();
  for (const char* line : {"cf a.tar b", "x a.tar", "p a.tar", "t a.tar", "l a.tar"}) {
    CCommandOptions options(sink_);
    EXPECT_EQ(ParseCommandLine(options, nullptr, line), 0) << line;
    EXPECT_EQ(options.errorCode, 0);
  }
  EXPECT_EQ(seen, "cxxpll");
}

TEST_F(Dispatcher, StoresTheFailureInsteadOfThrowing) {
  CCommandOptions none(sink_);
  ASSERT_NO_THROW(RunCommand(none));
  EXPECT_EQ(none.errorCode, ErrCommandLine);
  EXPECT_EQ(none.errorMessage, "Command not specified.");

  commandOverrideForTesting = [](CCommandOptions&) { throw CKelpaException(msg::FileOpen, ErrFileRead); };
  CCommandOptions failing(sink_);
  failing.command = 'c';
  ASSERT_NO_THROW(RunCommand(failing));
  EXPECT_EQ(failing.errorCode, ErrFileRead);
  EXPECT_EQ(failing.errorMessage, "can't read file");

  commandOverrideForTesting = [](CCommandOptions&) { throw std::bad_alloc(); };
  CCommandOptions exhausted(sink_);
  exhausted.command = 'x';
  ASSERT_NO_THROW(RunCommand(exhausted));
  EXPECT_EQ(exhausted.errorCode, ErrInternal);
  EXPECT_EQ(exhausted.errorMessage, "not enough memory");
}

TEST_F(Dispatcher, ParseCommandLineRaisesTheStoredError) {
  commandOverrideForTesting = [](CCommandOptions&) { throw CKelpaException(msg::Cancelled, ErrCancelled); };
  CCommandOptions options(sink_);
  try {
    ParseCommandLine(options, nullptr, "x a.tar");
    FAIL() << "no exception";
  } catch (const CKelpaException& e) {
    EXPECT_EQ(e.code, ErrCancelled);
    EXPECT_EQ(e.message, "Cancel button was pushed.");
  }
}

#ifdef _WIN32
TEST(EngineLoad, RegistersTheProgressMessage) {
  EngineLoad();
  EXPECT_GE(progressMessage, 0xC000u);
  EXPECT_EQ(progressMessage, RegisterWindowMessageA("wm_arcextract"));
}

// Collects the thread-end messages waiting in this thread's queue.
int EndMessagesWaiting(UINT message) {
  int n = 0;
  MSG m;
  while (PeekMessageA(&m, nullptr, message, message, PM_REMOVE)) ++n;
  return n;
}

TEST_F(Dispatcher, PostsTheEndMessageWhenOneIsSet) {
  const UINT end = RegisterWindowMessageA("wm_main_thread_end");
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
  commandOverrideForTesting = [](CCommandOptions& o) {
    if (o.archiveName == "fail.tar") throw CKelpaException(msg::ArchiveOpen, ErrArchiveOpen);
  };
  for (const char* archive : {"ok.tar", "fail.tar"}) {
    CCommandOptions options(sink_);
    options.command = 'x';
    options.archiveName = archive;
    options.threadEndMessage = end;
    options.mainThreadId = GetCurrentThreadId();
    RunCommand(options);
    EXPECT_EQ(EndMessagesWaiting(end), 1) << archive;
  }
  CCommandOptions calling(sink_);
  calling.command = 'x';
  RunCommand(calling);
  EXPECT_EQ(EndMessagesWaiting(end), 0);
}
#else
TEST(EngineLoad, HasNothingToRegister) {
  EngineLoad();
  EXPECT_EQ(progressMessage, 0u);
}
#endif

}  // namespace
