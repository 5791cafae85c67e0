// File selection: the directory walk of a file argument and the names the entries are stored
// under.
#include "engine/create/file_selection.h"

#include <utility>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace {

// "dir/" as typed (shell completion adds the slash) names the directory "dir": the directory
// search finds nothing for an empty last component. The root ("\", "/") and a drive root ("C:\")
// keep their separator.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && EndsWithSeparator(path)) {
    std::string rest = path.substr(0, path.size() - 1);
    if (EndsWithCharacter(rest, ':')) break;
    path = std::move(rest);
  }
  return path;
}

void FindInto(const std::string& pattern, std::vector<std::string>& found,
              std::vector<FindProblem>* problems, const LeaveOut& leaveOut) {
  const std::string dir = DirectoryPart(pattern);
  platform::CDirectorySearch search;
  platform::DirEntry entry;
  if (!search.first(pattern, entry)) {
    if (search.failed() && problems) {
      problems->push_back({FindProblem::UnreadableDirectory, dir.empty() ? "." : dir});
    }
    return;
  }
  do {
    if (entry.name == "." || entry.name == "..") continue;
    if (!platform::IsEngineName(entry.name)) {
      if (problems) problems->push_back({FindProblem::UnaddressableName, JoinPath(dir, entry.name)});
      continue;
    }
    std::string path = JoinPath(dir, entry.name);
    if (leaveOut && leaveOut(path)) continue;
    found.push_back(std::move(path));
    // A link to a directory may lead back to an ancestor; it is listed but never entered.
    if (entry.isDirectory && !entry.isLink) {
      std::string below = JoinPath(found.back(), "*.*");
      FindInto(below, found, problems, leaveOut);
    }
  } while (search.next(entry));
}

}  // namespace

std::vector<std::string> FindFiles(const std::string& pattern, std::vector<FindProblem>* problems,
                                   const LeaveOut& leaveOut) {
  std::vector<std::string> found;
  FindInto(WithoutTrailingSeparators(pattern), found, problems, leaveOut);
  return found;
}

std::string StoredName(const std::string& foundPath, const std::string& argument,
                       const std::string& base, bool useDirectory, bool isDirectory) {
  std::string name = foundPath;
  if (!base.empty() && !IsAbsolutePath(argument)) {
    size_t prefix = base.size() + (EndsWithCharacter(base, '\\') ? 0 : 1);
    bool joined = name.size() >= prefix && name.compare(0, base.size(), base) == 0 &&
                  (prefix == base.size() || name[base.size()] == '\\');
    if (joined) name.erase(0, prefix);
  }
  if (!useDirectory) name = FileNamePart(name);
  ToForwardSlashes(name);
  if (isDirectory && !EndsWithSeparator(name)) name += '/';
  return name;
}

bool ContainsStar(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); i += platform::CharacterLength(pattern, i)) {
    if (pattern[i] == '*') return true;
  }
  return false;
}
