// The engine's entries: a command as one line, as words, or parsed, and its report.
#include "engine/front/command_entry.h"

#include <climits>
#include <exception>
#include <streambuf>
#include <string>
#include <utility>

#include "engine/common/kelpa_exception.h"
#include "engine/front/command_line.h"
#include "engine/front/failure.h"
#include "engine/front/run.h"

namespace {

constexpr const char* kUsageText =
    "usage: KELPA.DLL <command> <option> archive.{tar,tar.gz,tar.bz2} filenames...\n"
    "    command:\n"
    "       EXTRACT: -x <files.tgz> [files...] \n"
    "       CREATE:  -c <files.tgz> [files...] \n"
    "       LIST:    -l <files.tgz> [files...] \n"
    "       PRINT:   -p <files.tgz> [files...] \n"
    "    option: (default value)\n"
    "       -z[N]     compress by gzip(.tar.gz) with level N(default:6)\n"
    "       -B[N]     compress by bzip2(.tar.bz2) with level N(default:9)\n"
    "       -G        not make tar archive.(.tar/.tar.gz/.tar.bz2)\n"
    "                 make compress only archive.(.gz/.bz2)\n"
    "       --use-directory=[0|1](1)  effective directory name\n"
    "       --display-dialog=[0|1](0)  display dialog box\n"
    "       --message-loop=[0|1](1)  run message loop\n"
    "       --bzip2=[N]     compress by bzip2 with level N\n"
    "    ignore option,command: a,v,V,I,i,f,e,g,S,A,b,N,U,--xxxx=xxx\n";

// A stream buffer over the caller's fixed buffer. What does not fit is dropped without an error,
// so a command that writes more than the caller can hold still runs to its end.
class CFixedBuffer : public std::streambuf {
public:
  CFixedBuffer(char* buffer, size_t capacity) {
    if (buffer) setp(buffer, buffer + capacity);
  }
  size_t count() const { return static_cast<size_t>(pptr() - pbase()); }

protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize room = epptr() - pptr();
    const std::streamsize fits = n < room ? n : room;
    if (fits > 0) traits_type::copy(pptr(), s, static_cast<size_t>(fits));
    // pbump takes an int; a buffer may hold more.
    for (std::streamsize left = fits; left > 0;) {
      const int step = left > INT_MAX ? INT_MAX : static_cast<int>(left);
      pbump(step);
      left -= step;
    }
    return n;
  }
};

// The three parts written after a failure. The stream is left in hexadecimal mode.
void WriteDiagnostic(std::ostream& out, int32_t code, const std::string& message,
                     WindowHandle window, const char* commandLine, uint32_t outputSize) {
  out << std::hex << "KELPA Error(0x" << static_cast<uint32_t>(code) << "): " << message << "\n";
  out << "Tar((HWND)" << reinterpret_cast<uintptr_t>(window) << ",(LPCSTR)" << commandLine
      << ",,(DWORD)" << outputSize << ")\n";
  WriteUsageText(out);
}

// What the options hold of the command, for a caller that words its own report.
void DescribeCommand(const CCommandOptions& options, CCommandFailure& failure) noexcept {
  try {
    failure.archiveName = options.archiveName;
    failure.command = options.command;
    failure.printing = options.printToOutput;
    failure.compressionType = options.compressionType;
  } catch (...) {
    // No memory for the name: the code and message still tell what happened.
  }
}

// Runs the parsed options. The run's failure, or anything thrown around it, ends in failure,
// with what the options hold of the command. Returns the failure's code.
int32_t RunParsed(const CCommandOptions& options, WindowHandle window, std::ostream& output,
                  CCommandFailure& failure, const CToolRun& tool) {
  try {
    CRunContext run(options, output, window);
    run.messages = tool.messages;
    run.escapeNames = tool.escapeNames;
    Run(run);
    // The run stores its failure on whichever thread ran the command; it is reported here,
    // on the caller's, like any failure of the parse.
    failure.code = run.errorCode;
    failure.message = std::move(run.errorMessage);
    failure.unmatchedPatterns = std::move(run.unmatchedPatterns);
  } catch (...) {
    failure.code = CurrentFailure(failure.message);
  }
  DescribeCommand(options, failure);
  return failure.code;
}

// What a caller of the DLL gets: names byte for byte, everything in the one output.
const CToolRun kCallerRun{nullptr, false, WordRules{}};

// Parses with parse (which fills the options or throws) and runs the result.
template <typename Parse>
int32_t ParseAndRun(Parse parse, WindowHandle window, std::ostream& output,
                    CCommandFailure& failure, const CToolRun& tool) {
  failure = CCommandFailure();
  CCommandOptions options;
  try {
    parse(options);
  } catch (...) {
    failure.code = CurrentFailure(failure.message);
    DescribeCommand(options, failure);
    return failure.code;
  }
  return RunParsed(options, window, output, failure, tool);
}

// Runs report (which writes to the stream it is given and returns the code) with its text going
// into the caller's buffer, as RunTar does.
template <typename Report>
int32_t ToBuffer(char* output, uint32_t outputSize, uint32_t* outCount, Report report) {
  CFixedBuffer buffer(outputSize > 0 ? output : nullptr, outputSize > 0 ? outputSize - 1 : 0);
  int32_t code = ErrInternal;
  try {
    std::ostream stream(&buffer);
    code = report(stream);
  } catch (...) {
    // Only the stream's own set-up can get here; there is no text to give.
  }
  const size_t n = buffer.count();
  if (output && outputSize >= 1) output[n] = '\0';
  if (outCount) *outCount = static_cast<uint32_t>(n);
  return code;
}

// Writes the three-part report of a failure to diagnostics, output flushed first when they
// differ. Returns code.
int32_t Reported(int32_t code, const CCommandFailure& failure, WindowHandle window,
                 const char* shownLine, std::ostream& output, std::ostream& diagnostics,
                 uint32_t outputSize) {
  if (code == 0) return 0;
  try {
    if (&diagnostics != &output) output.flush();
    WriteDiagnostic(diagnostics, code, failure.message, window, shownLine, outputSize);
  } catch (...) {
    // A stream that throws cannot take the report; the code still tells the caller.
  }
  return code;
}

}  // namespace

void WriteUsageText(std::ostream& out) { out << kUsageText; }

int32_t RunCommandQuietly(const CCommandOptions& options, WindowHandle window,
                          std::ostream& output, CCommandFailure& failure) {
  failure = CCommandFailure();
  return RunParsed(options, window, output, failure, kCallerRun);
}

int32_t RunWordsQuietly(WindowHandle window, const std::vector<std::string>& words,
                        std::ostream& output, CCommandFailure& failure, const CToolRun& tool) {
  return ParseAndRun([&](CCommandOptions& options) { ParseCommandWords(options, words, tool.words); },
                     window, output, failure, tool);
}

int32_t RunWordsQuietly(WindowHandle window, const std::vector<std::string>& words,
                        std::ostream& output, CCommandFailure& failure) {
  CToolRun run = kCallerRun;
  run.words.responseFileLines = true;
  return RunWordsQuietly(window, words, output, failure, run);
}

int32_t RunTarToStreamQuietly(WindowHandle window, const char* commandLine, std::ostream& output,
                              CCommandFailure& failure, const CToolRun& tool) {
  if (!commandLine) commandLine = "";
  return ParseAndRun([&](CCommandOptions& options) { ParseCommandLine(options, commandLine); },
                     window, output, failure, tool);
}

int32_t RunTarToStreamQuietly(WindowHandle window, const char* commandLine, std::ostream& output,
                              CCommandFailure& failure) {
  return RunTarToStreamQuietly(window, commandLine, output, failure, kCallerRun);
}

int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       std::ostream& diagnostics, uint32_t outputSize) {
  if (!commandLine) commandLine = "";
  CCommandFailure failure;
  const int32_t code = RunTarToStreamQuietly(window, commandLine, output, failure);
  return Reported(code, failure, window, commandLine, output, diagnostics, outputSize);
}

int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       uint32_t outputSize) {
  const std::ios::fmtflags flags = output.flags();
  const int32_t code = RunTarToStream(window, commandLine, output, output, outputSize);
  output.flags(flags);
  return code;
}

int32_t RunTar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize,
               uint32_t* outCount) {
  return ToBuffer(output, outputSize, outCount, [&](std::ostream& stream) {
    return RunTarToStream(window, commandLine, stream, stream, outputSize);
  });
}

int32_t Tar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize) {
  return RunTar(window, commandLine, output, outputSize, nullptr);
}

int32_t RunWords(WindowHandle window, const std::vector<std::string>& words, char* output,
                 uint32_t outputSize, uint32_t* outCount) {
  return ToBuffer(output, outputSize, outCount, [&](std::ostream& stream) {
    CCommandFailure failure;
    const int32_t code = RunWordsQuietly(window, words, stream, failure);
    if (code == 0) return code;
    std::string shown;
    try {
      shown = ShownLine(words);
    } catch (const std::exception&) {
      // No memory to show the words: the report goes without them.
    }
    return Reported(code, failure, window, shown.c_str(), stream, stream, outputSize);
  });
}
