// CSelection: which entries a reading command (extract, print, list) takes. The file patterns
// are tried in command-line order and the first that selects an entry decides its base
// directory; a pattern selects an entry whose whole name it matches or that lies in a folder it
// names (name_patterns::SelectsName: "dir" takes "dir/" and all below it). Exclude patterns
// leave entries out whatever selected them. The walk's end asks which patterns selected nothing.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class CCommandContext;
class CCommandOptions;

class CSelection {
public:
  explicit CSelection(const CCommandOptions& options);

  // The index in the file list of the first pattern that selects name, or -1 when none does.
  // Every pattern that selects it counts as found, not only the first: a pattern is "not
  // found" only when no entry matches it at all.
  int select(const std::string& name);
  // True when an exclude pattern leaves name out (name_patterns::ExcludesName).
  bool excluded(const std::string& name) const;
  // After a whole walk: when a pattern the command was given selected no entry, throws
  // ErrNotFound, one line "not found in archive: PATTERN" for each in command-line order, and
  // leaves the patterns in context.unmatchedPatterns. The "*" of a command that names no files
  // is never reported.
  void throwIfUnmatched(CCommandContext& context) const;

private:
  void found(size_t index, int& first);

  const CCommandOptions& options_;
  std::vector<bool> found_;
  // Patterns without wildcards, by their name with forward slashes and no trailing separator:
  // an entry looks up its own name and the names of the folders it lies in, so that a long list
  // (--files-from) costs a lookup per folder rather than a match per pattern.
  std::unordered_map<std::string, std::vector<size_t>> literal_;
  size_t deepestLiteral_ = 0;  // the most components any of them has
  std::vector<size_t> wildcard_;
};
