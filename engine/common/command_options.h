// One parsed engine command line: what every command reads.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class IProgressSink;

// A window handle as the engine carries it (an HWND on Windows; always null on POSIX).
using WindowHandle = void*;

// One file argument and the base directory that was current where it stood.
struct FileSpec {
  std::string pattern;
  std::string baseDir;
};

class CCommandOptions {
public:
  explicit CCommandOptions(std::ostream& out) : output(out) {}
  CCommandOptions(const CCommandOptions&) = delete;
  CCommandOptions& operator=(const CCommandOptions&) = delete;

  std::string archiveName;
  std::vector<FileSpec> fileList;
  // Everything a command writes for the caller: the caller's buffer, or standard output.
  std::ostream& output;
  WindowHandle dialogWindow = nullptr;
  std::string errorMessage;
  int32_t errorCode = 0;
  bool useDirectory = true;
  bool displayDialog = false;
  bool messageLoop = true;
  bool printToOutput = false;
  bool makeTar = true;
  int32_t compressionType = 0;
  int32_t compressionLevel = 0;
  // The level as written on the command line (the digit after z, Z or B, or the value of
  // --bzip2=N when it is 1 to 9); -1 when none was written, so the stream keeps its own default.
  int32_t levelDigit = -1;
  unsigned threadEndMessage = 0;
  WindowHandle ownerWindow = nullptr;
  unsigned long mainThreadId = 0;
  char command = '\0';

  // Set exactly while a progress display is open; the extract command notifies it.
  IProgressSink* progress = nullptr;
};
