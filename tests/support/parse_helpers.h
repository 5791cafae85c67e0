// Shared by the front end's tests: the parsed options as one readable line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/front/command_line.h"
#include "engine/common/kelpa_exception.h"

// "COMMAND archive=NAME files=PATTERN@BASE,... type=N" followed by the fields that differ from
// their initial values (print, digit, makeTar, useDirectory, displayDialog, messageLoop, threads,
// verbose, exclude, strip, existing).
// COMMAND is the command letter or '-' when none.
inline std::string Describe(const CCommandOptions& o) {
  std::ostringstream s;
  s << (o.command ? o.command : '-') << " archive=" << o.archiveName << " files=";
  for (size_t i = 0; i < o.fileList.size(); ++i) {
    s << (i ? "," : "") << o.fileList[i].pattern;
    if (!o.fileList[i].baseDir.empty()) s << "@" << o.fileList[i].baseDir;
  }
  s << " type=" << o.compressionType;
  if (o.printToOutput) s << " print";
  if (o.levelDigit != -1) s << " digit=" << o.levelDigit;
  if (!o.makeTar) s << " makeTar=0";
  if (!o.useDirectory) s << " useDirectory=0";
  if (o.displayDialog) s << " displayDialog=1";
  if (!o.messageLoop) s << " messageLoop=0";
  if (o.threads != 0) s << " threads=" << o.threads;
  if (o.verbose) s << " verbose";
  for (const std::string& p : o.excludePatterns) s << " exclude=" << p;
  if (o.stripComponents != 0) s << " strip=" << o.stripComponents;
  if (o.existingFiles != ExistingFiles::Replace) s << " existing=" << static_cast<int>(o.existingFiles);
  if (o.dereference) s << " dereference=1";
  if (o.numericOwner) s << " numericOwner=1";
  return s.str();
}

// The options a line parses into, described; or "error CODE: MESSAGE".
inline std::string ParseLine(const std::string& line) {
  CCommandOptions options;
  try {
    ParseCommandLine(options, line.c_str());
  } catch (const CKelpaException& e) {
    std::ostringstream s;
    s << "error " << std::hex << e.code << ": " << e.message;
    return s.str();
  }
  return Describe(options);
}

// One row of a parser table: a line and what ParseLine says about it.
struct LineCase {
  const char* line;
  const char* parsed;
};

inline void ExpectParses(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(ParseLine(c.line), c.parsed) << "line: " << c.line;
}
