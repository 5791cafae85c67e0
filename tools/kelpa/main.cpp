// kelpa: the archive engine on the command line. The words go to the engine as words (or, with
// --line, one text as the command language's own split takes it); the engine's output streams
// to standard output, its diagnostic to standard error, and the exit status is the low byte of
// the engine's result.
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "boundary/wide_line.h"
#else
#include <unistd.h>
#endif

#include "engine/common/shown_text.h"
#include "engine/front/command_entry.h"
#include "tools/kelpa/help.h"
#include "tools/kelpa/report.h"

namespace {

constexpr int kExitToolFailure = 1;
constexpr int kExitUsage = 2;

bool IsTerminal(std::FILE* file) {
#ifdef _WIN32
  return _isatty(_fileno(file)) != 0;
#else
  return isatty(fileno(file)) == 1;
#endif
}

// A stream buffer writing to a C stream in large blocks, so printed data of any size passes
// through without being held. With lines, each line is passed on as it ends, so that a person
// watching sees each name as the entry is done.
class CFileOutput : public std::streambuf {
public:
  explicit CFileOutput(std::FILE* file, bool lines = false) : file_(file), lines_(lines) {
    setp(block_, block_ + sizeof block_);
  }
  ~CFileOutput() override { sync(); }
  bool failed() const { return failed_; }

protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      if (lines_ && traits_type::to_char_type(c) == '\n' && sync() != 0) return traits_type::eof();
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize put = std::streambuf::xsputn(s, n);
    if (lines_ && std::memchr(s, '\n', static_cast<size_t>(put)) && sync() != 0) return 0;
    return put;
  }
  int sync() override {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    if (n > 0 && std::fwrite(pbase(), 1, n, file_) != n) failed_ = true;
    setp(block_, block_ + sizeof block_);
    if (std::fflush(file_) != 0) failed_ = true;
    return failed_ ? -1 : 0;
  }

private:
  std::FILE* file_;
  bool lines_;
  char block_[1 << 16];
  bool failed_ = false;
};

bool ParseSize(const char* text, uint32_t& size) {
  if (!*text) return false;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) return false;
  }
  size = static_cast<uint32_t>(value);
  return true;
}

// what and detail may echo an argument: shown escaped, as every line for a person is.
int UsageError(const char* what, const char* detail) {
  const std::string line = EscapedText(std::string(what) + detail);
  std::fprintf(stderr, "kelpa: %s\nTry 'kelpa --help'.\n", line.c_str());
  return kExitUsage;
}

int ExitStatus(int32_t code) { return code == 0 ? 0 : (code & 0xFF); }

// What the engine is handed: the words, or with --line one text to split.
struct CCommand {
  bool isLine = false;
  std::string line;
  std::vector<std::string> words;
};

int RunStreaming(const CCommand& command) {
  CFileOutput out(stdout, IsTerminal(stdout));
  std::ostream output(&out);
  CFileOutput err(stderr, true);
  std::ostream messages(&err);
  // For a person: names escaped, v's names on standard error where standard output carries the
  // archive or the data, and a long option that does nothing refused rather than passed over
  // (a line keeps the command language's rules, as a caller of the DLL has them).
  CToolRun tool;
  tool.messages = &messages;
  tool.escapeNames = true;
  tool.words.refuseUnknownOptions = true;
  CCommandFailure failure;
  const int32_t code = command.isLine
                           ? RunTarToStreamQuietly(nullptr, command.line.c_str(), output, failure, tool)
                           : RunWordsQuietly(nullptr, command.words, output, failure, tool);
  output.flush();
  messages.flush();
  if (code != 0) {
    const std::string report = FailureReport(failure);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
  }
  if (out.failed() && code == 0) {
    std::fprintf(stderr, "kelpa: cannot write to standard output\n");
    return kExitToolFailure;
  }
  return ExitStatus(code);
}

int RunBuffered(const CCommand& command, uint32_t size) {
  std::vector<char> buffer;
  try {
    buffer.resize(size > 0 ? size : 1);
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past the address space
    std::fprintf(stderr, "kelpa: cannot allocate a buffer of %lu characters\n",
                 static_cast<unsigned long>(size));
    return kExitToolFailure;
  }
  const int32_t code = command.isLine
                           ? Tar(nullptr, command.line.c_str(), buffer.data(), size)
                           : RunWords(nullptr, command.words, buffer.data(), size, nullptr);
  const size_t length = size > 0 ? std::strlen(buffer.data()) : 0;
  if (std::fwrite(buffer.data(), 1, length, stdout) != length || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kelpa: cannot write to standard output\n");
    return kExitToolFailure;
  }
  return ExitStatus(code);
}

// The tool on 8-bit arguments; utf8: they are UTF-8 and the engine's line must say so.
int ToolMain(int argc, char** argv, bool utf8) {
#ifdef _WIN32
  // Printed entries are data: no line-end translation on either stream.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif

  bool buffered = false;
  uint32_t bufferSize = 0;
  const char* line = nullptr;
  int i = 1;
  while (i < argc) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      CFileOutput out(stdout);
      std::ostream text(&out);
      help::Write(text);
      text.flush();
      return out.failed() ? kExitToolFailure : 0;
    }
    if (arg == "--version") {
      std::printf("kelpa %s\n", KELPA_VERSION);
      return 0;
    }
    if (arg == "--buffer" || arg.compare(0, 9, "--buffer=") == 0) {
      const char* value = arg == "--buffer" ? (i + 1 < argc ? argv[++i] : nullptr) : argv[i] + 9;
      if (!value || !ParseSize(value, bufferSize)) {
        return UsageError("--buffer wants a number of characters from 0 to 4294967295", "");
      }
      buffered = true;
      ++i;
    } else if (arg == "--line") {
      if (i + 2 != argc) return UsageError("--line wants exactly one TEXT, and nothing after it", "");
      line = argv[i + 1];
      i = argc;
    } else if (arg == "--") {
      ++i;
      break;
    } else if (arg.compare(0, 2, "--") == 0 && arg.find('=') == std::string::npos) {
      return UsageError(("unknown option '" + arg + "'").c_str(), "");
    } else {
      break;
    }
  }
  if (!line && i >= argc) return UsageError("no command line given", "");

  CCommand command;
  if (line) {
    command.isLine = true;
    command.line = line;
  } else {
    command.words.assign(argv + i, argv + argc);
  }
#ifdef _WIN32
  if (utf8 && command.isLine) wide_line::AppendUtf8Option(command.line);
  if (utf8 && !command.isLine) command.words.push_back(wide_line::Utf8Option);
#else
  (void)utf8;
#endif
  return buffered ? RunBuffered(command, bufferSize) : RunStreaming(command);
}

}  // namespace

#ifdef _WIN32
// The arguments come as UTF-16, so that no name is lost to the ANSI code page before the tool
// sees it; they go on in the ANSI code page when every one converts exactly (the engine gets
// what it always got), otherwise all in UTF-8, which the command then says.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments;
  bool utf8 = false;
  if (!wide_line::NarrowTexts(std::vector<std::wstring>(wideArgv, wideArgv + argc), arguments,
                              utf8)) {
    std::fprintf(stderr, "kelpa: an argument is not valid UTF-16 (a lone surrogate)\n");
    return kExitToolFailure;
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return ToolMain(argc, argv.data(), utf8);
}
#else
int main(int argc, char** argv) { return ToolMain(argc, argv, false); }
#endif
