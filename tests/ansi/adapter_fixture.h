// The adapter linked into the test program and driven against a wide stub DLL, with a host of the
// test's own: a host JobInfo whose 32 callbacks record what reaches them and answer what the test
// sets.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ansi/ansi_adapter.h"
#include "host_records.h"
#include "kpe.h"
#include "wide_stub.h"

namespace adaptertest {

// One call that reached a host callback.
struct HostCall {
  unsigned slot;
  void* context;
  std::vector<DWORD> args;  // record addresses and values, in order; out arguments left out
  std::string text;         // slot 62: the text argument, read during the call when asked for
};

struct Host {
  std::vector<HostCall> calls;
  LONG result[140] = {};
  const void* record[140] = {};   // what the callback stores through its out argument
  bool textArgument62 = false;    // slot 62's argument is a text to read
  std::function<void(void* job)> nested;  // slot 94: what the host does with the nested job
  std::function<void()> during;           // runs inside every host callback
  std::vector<const HostCall*> Calls(unsigned slot) const;
};

// The host callbacks of the current test.
extern Host* currentHost;

inline void* const kHostContext = reinterpret_cast<void*>(0xC0FFEE00u);

// A host JobInfo of size bytes with every slot set (slots beyond the size are left zero).
JobInfo MakeHostJob(WORD size = sizeof(JobInfo), DWORD jobValue = 0x10B);

// Loads a stub variant ("full", "no_error_text", "required_only") once per program.
HMODULE StubModule(const char* variant);
stubtest::StubState* StubOf(HMODULE module);

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ansi::InitExportFormat against the stub, with the fixture's options and ANSI list.
  LONG Init(const void* initRecord = nullptr, const char* variant = "full");
  // Runs body inside the stub's KPEStartJobW of the main job, as the wide job would, with the
  // wide JobInfo the adapter built; answers KPEStartJob's result.
  LONG RunJob(const std::function<void(const JobInfo*)>& body, const JobInfo* hostJob = nullptr);
  ansi::CAnsiAdapter* Adapter() const { return static_cast<ansi::CAnsiAdapter*>(job); }

  HMODULE module = nullptr;
  stubtest::StubState* stub = nullptr;
  long blocksBefore = 0;
  void* job = nullptr;
  OutputFileList* list = nullptr;
  FormatOptions options{};
  OutputFileInfo ansiFile{};
  OutputFileInfo* ansiFiles[1] = {&ansiFile};
  OutputFileList ansiList{sizeof(OutputFileList), 1, ansiFiles};
  Host host;
  JobInfo hostJob = MakeHostJob();
  hosttest::Arena arena;
};

}  // namespace adaptertest
