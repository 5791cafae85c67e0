// The engine's entry: one tar-style command line in, a result code and text out.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/front/run_context.h"

// Runs the command line. Text the command produces (list lines, printed data, and after a
// failure the diagnostic and the usage text) goes into output, at most outputSize - 1
// characters followed by a NUL. Returns 0, or the code of the error that ended the command.
// Nothing is thrown; a failure that is not the engine's own is reported as ErrInternal.
int32_t Tar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize);

// As Tar; when outCount is given it receives the number of characters written (NUL excluded).
int32_t RunTar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize,
               uint32_t* outCount);

// As RunTar, with the text going to any stream (the command-line tool streams to stdout).
// outputSize is only shown in the diagnostic line.
int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       uint32_t outputSize);

// As RunTarToStream, with the diagnostic and the usage text going to diagnostics instead (output
// is flushed first), so that a command's own output stays apart from the report of its failure.
int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       std::ostream& diagnostics, uint32_t outputSize);

// What ended a run, for a caller that words its own report (the command-line tool).
struct CTarFailure {
  int32_t code = 0;
  std::string message;
  // The archive the command line names, as far as the parse got; empty when it named none.
  std::string archiveName;
  // The command letter as parsed ('c', 'x', 'l'); none when the parse did not get there.
  char command = '\0';
  bool printing = false;
  // The archive type code as parsed (CCommandOptions::compressionType).
  int32_t compressionType = 0;
};

// As RunTarToStream, writing no report at all: the failure, if any, is handed back in failure.
int32_t RunTarToStreamQuietly(WindowHandle window, const char* commandLine, std::ostream& output,
                              CTarFailure& failure);

// The sixteen lines of usage text written after every failure.
void WriteUsageText(std::ostream& out);
