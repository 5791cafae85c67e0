#include "engine/front/tar.h"

#include <climits>
#include <streambuf>
#include <string>

#include "engine/front/command_line.h"
#include "engine/front/failure.h"
#include "engine/common/kelpa_exception.h"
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
    "       --display-dialog=[0|1](1)  display dialog box\n"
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

}  // namespace

void WriteUsageText(std::ostream& out) { out << kUsageText; }

int32_t RunTarToStreamQuietly(WindowHandle window, const char* commandLine, std::ostream& output,
                              CTarFailure& failure) {
  if (!commandLine) commandLine = "";
  failure = CTarFailure();
  CCommandOptions options;
  try {
    ParseCommandLine(options, commandLine);
    CRunContext run(options, output, window);
    Run(run);
    // The run stores its failure on whichever thread ran the command; it is reported here,
    // on the caller's, like any failure of the parse.
    failure.code = run.errorCode;
    failure.message = std::move(run.errorMessage);
  } catch (...) {
    failure.code = CurrentFailure(failure.message);
  }
  try {
    failure.archiveName = options.archiveName;
    failure.command = options.command;
    failure.printing = options.printToOutput;
    failure.compressionType = options.compressionType;
  } catch (...) {
    // No memory for the name: the code and message still tell what happened.
  }
  return failure.code;
}

int32_t RunTarToStream(WindowHandle window, const char* commandLine, std::ostream& output,
                       std::ostream& diagnostics, uint32_t outputSize) {
  if (!commandLine) commandLine = "";
  CTarFailure failure;
  const int32_t code = RunTarToStreamQuietly(window, commandLine, output, failure);
  if (code == 0) return 0;
  try {
    if (&diagnostics != &output) output.flush();
    WriteDiagnostic(diagnostics, code, failure.message, window, commandLine, outputSize);
  } catch (...) {
    // A stream that throws cannot take the report; the code still tells the caller.
  }
  return code;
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
  CFixedBuffer buffer(outputSize > 0 ? output : nullptr, outputSize > 0 ? outputSize - 1 : 0);
  int32_t code = ErrInternal;
  try {
    std::ostream stream(&buffer);
    code = RunTarToStream(window, commandLine, stream, stream, outputSize);
  } catch (...) {
    // Only the stream's own set-up can get here; there is no text to give.
  }
  const size_t n = buffer.count();
  if (output && outputSize >= 1) output[n] = '\0';
  if (outCount) *outCount = static_cast<uint32_t>(n);
  return code;
}

int32_t Tar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize) {
  return RunTar(window, commandLine, output, outputSize, nullptr);
}
