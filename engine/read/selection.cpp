// CSelection: which entries a reading command takes, and which patterns found none.
#include "engine/read/selection.h"

#include <algorithm>

#include "engine/common/command_options.h"
#include "engine/common/kelpa_exception.h"
#include "engine/common/name_patterns.h"
#include "platform/path_text.h"

namespace {

// Steps by whole characters, so that a byte inside a multibyte character is not taken for a
// wildcard.
bool HasWildcard(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); i += platform::CharacterLength(pattern, i)) {
    if (pattern[i] == '*' || pattern[i] == '?') return true;
  }
  return false;
}

// The form a name without wildcards is looked up in: forward slashes, no trailing separator.
std::string LiteralKey(const std::string& pattern) {
  std::string key = name_patterns::WithoutTrailingSeparators(pattern);
  ToForwardSlashes(key);
  return key;
}

// One more than the number of separators: "a/b/c" gives 3, and an empty key still gives 1.
size_t ComponentCount(const std::string& key) {
  size_t count = 1;
  for (size_t i = 0; i < key.size(); i += platform::CharacterLength(key, i)) {
    if (key[i] == '/') ++count;
  }
  return count;
}

}  // namespace

// Keeps a reference to options, which must outlive the selection. Patterns are held as indices
// into fileList, so two arguments with the same key share one entry in literal_ and are both
// marked found.
CSelection::CSelection(const CCommandOptions& options)
    : options_(options), found_(options.fileList.size(), false) {
  for (size_t i = 0; i < options.fileList.size(); ++i) {
    const std::string& pattern = options.fileList[i].pattern;
    if (HasWildcard(pattern)) {
      wildcard_.push_back(i);
      continue;
    }
    std::string key = LiteralKey(pattern);
    // Has to come before the next line, which moves key away.
    deepestLiteral_ = std::max(deepestLiteral_, ComponentCount(key));
    literal_[std::move(key)].push_back(i);
  }
}

// Keeps the lowest index because literals are looked up before wildcards: if argument 1 is found
// as a literal and argument 0 then matches as a wildcard, first goes from 1 to 0.
void CSelection::found(size_t index, int& first) {
  found_[index] = true;
  if (first < 0 || index < static_cast<size_t>(first)) first = static_cast<int>(index);
}

int CSelection::select(const std::string& name) {
  int first = -1;
  if (!literal_.empty()) {
    std::string key = name;
    ToForwardSlashes(key);
    auto look = [&](const std::string& part) {
      auto hit = literal_.find(part);
      if (hit == literal_.end()) return;
      for (size_t index : hit->second) found(index, first);
    };
    look(key);
    // The folders the entry lies in, each name ending before one of its separators, as deep as
    // the deepest pattern reaches.
    size_t components = 0;
    // With deepestLiteral_ 2, "a/b/c/d" looks up "a" and "a/b" and stops. An entry "dir/" finds
    // the pattern "dir" here, since its whole name keeps the separator. A leading separator is
    // passed over, as nothing stands before it.
    for (size_t i = 0; i < key.size() && components < deepestLiteral_; i += platform::CharacterLength(key, i)) {
      if (key[i] != '/' || i == 0) continue;
      ++components;
      look(key.substr(0, i));
    }
  }
  // No early exit on a match, because each wildcard pattern that selects the entry must be marked
  // found.
  for (size_t index : wildcard_) {
    if (name_patterns::SelectsName(options_.fileList[index].pattern, name)) found(index, first);
  }
  return first;
}

bool CSelection::excluded(const std::string& name) const {
  return name_patterns::ExcludedByAny(options_.excludePatterns, name);
}

void CSelection::throwIfUnmatched(CCommandContext& context) const {
  std::string message;
  // Cleared first, so that patterns left from an earlier command do not remain when all are found.
  context.unmatchedPatterns.clear();
  for (size_t i = 0; i < found_.size(); ++i) {
    const FileSpec& spec = options_.fileList[i];
    if (found_[i] || spec.defaulted) continue;
    if (!message.empty()) message += '\n';
    message += msg::NotFoundPrefix + spec.pattern;
    context.unmatchedPatterns.push_back(spec.pattern);
  }
  if (!message.empty()) throw CKelpaException(message, ErrNotFound);
}
