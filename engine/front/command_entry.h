// The engine's entries: a command given as one line of the command language (Tar, as a caller
// of the DLL hands it), as its words (the command-line tool's arguments), or already parsed (the
// plug-in's export). The last two never go through text: no word is split or quoted again.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/front/command_line.h"
#include "engine/front/run_context.h"

// What ended a run, for a caller that words its own report (the command-line tool, the
// plug-in's error text).
struct CCommandFailure {
  // 0 when the command completed; otherwise the code of the error that ended it.
  int32_t code = 0;
  // The engine's own words for the error, spelled as the command's names (UTF-8 with --utf8=1).
  std::string message;
  // The archive the command names, as far as the parse got; empty when it named none.
  std::string archiveName;
  // The command letter as parsed ('c', 'x', 'l'); none when the parse did not get there.
  char command = '\0';
  bool printing = false;
  // The archive type code as parsed (CCommandOptions::compressionType).
  int32_t compressionType = 0;
  // ErrNotFound: the file patterns that matched no entry, in command-line order (the message
  // holds a line for each too).
  std::vector<std::string> unmatchedPatterns;
};

// What the command-line tool asks of a run for the person who reads its text, beyond what a
// caller of the DLL gets.
struct CToolRun {
  // Where v's names go when the output carries bytes of its own: an archive written to
  // standard output, print's data (standard error). Null: the output.
  std::ostream* messages = nullptr;
  // Names shown in list lines and v's names have their control characters escaped.
  bool escapeNames = false;
  // How the words are read (the words' entries only: a line keeps the command language's rules).
  WordRules words{true, false};
};

// ---- one line of the command language ----------------------------------------------------------

// Runs the command line. Text the command produces (list lines, printed data, and after a
// failure the diagnostic and the usage text) goes into output, at most outputSize - 1
// characters followed by a NUL. Returns 0, or the code of the error that ended the command.
// Nothing is thrown; a failure that is not the engine's own is reported as ErrInternal.
int32_t Tar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize);

// As Tar; when outCount is given it receives the number of characters written (NUL excluded).
int32_t RunTar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize,
               uint32_t* outCount);

// As RunTar, with the text going to any stream. outputSize is only shown in the diagnostic line.
int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       uint32_t outputSize);

// As RunTarToStream, with the diagnostic and the usage text going to diagnostics instead (output
// is flushed first), so that a command's own output stays apart from the report of its failure.
int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       std::ostream& diagnostics, uint32_t outputSize);

// As RunTarToStream, writing no report at all: the failure, if any, is handed back in failure.
int32_t RunTarToStreamQuietly(WindowHandle window, const char* commandLine, std::ostream& output,
                              CCommandFailure& failure);
// The same, run as the tool asks (its words rules aside: a line is read as the command language
// reads it).
int32_t RunTarToStreamQuietly(WindowHandle window, const char* commandLine, std::ostream& output,
                              CCommandFailure& failure, const CToolRun& tool);

// ---- the words of a command --------------------------------------------------------------------
//
// The words are parsed as the words of a split line are (ParseCommandWords): response files,
// letters, long options, base directories. Each word is taken whole, blanks and quotes included,
// and so is each line of a response file (WordRules::responseFileLines).

// As RunTar for the words. The report's call line shows them as ShownLine joins them.
int32_t RunWords(WindowHandle window, const std::vector<std::string>& words, char* output,
                 uint32_t outputSize, uint32_t* outCount);

// As RunTarToStreamQuietly for the words.
int32_t RunWordsQuietly(WindowHandle window, const std::vector<std::string>& words,
                        std::ostream& output, CCommandFailure& failure);
// The same, run as the tool asks.
int32_t RunWordsQuietly(WindowHandle window, const std::vector<std::string>& words,
                        std::ostream& output, CCommandFailure& failure, const CToolRun& tool);

// ---- a parsed command --------------------------------------------------------------------------

// Runs the command options describe, as Tar runs the options it parsed: with a window and the
// message loop on (Windows), on a worker thread; otherwise on this thread. Its text goes to
// output; no report is written, the failure is handed back in failure and its code returned.
// The options are the caller's to fill as a parse would (ParseCommandWords' checks and the type
// code's tar form are not applied here). Nothing is thrown.
int32_t RunCommandQuietly(const CCommandOptions& options, WindowHandle window,
                          std::ostream& output, CCommandFailure& failure);

// The sixteen lines of usage text written after every failure.
void WriteUsageText(std::ostream& out);
