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

// The identity of what path leads to, from its status where the system gives it there.
bool IdentityOf(const std::string& path, platform::FileIdentity& out) {
  platform::FileStatus status;
  if (!platform::GetFileStatus(path, status)) return false;
  if (!status.hasIdentity) return platform::GetFileIdentity(path, out);
  out = status.identity;
  return true;
}

// The walk of one pattern. ancestors: the identities of the directories on the way down to this
// one, against which a followed link is checked before it is entered.
struct CWalk {
  std::vector<std::string>& found;
  std::vector<FindProblem>* problems;
  const LeaveOut& leaveOut;
  bool followLinks;
  std::vector<platform::FileIdentity> ancestors;

  void problem(FindProblem::Kind kind, const std::string& path) {
    if (problems) problems->push_back({kind, path});
  }

  bool onTheWayDown(const platform::FileIdentity& identity) const {
    for (const platform::FileIdentity& above : ancestors) {
      if (above == identity) return true;
    }
    return false;
  }

  void into(const std::string& pattern) {
    const std::string dir = DirectoryPart(pattern);
    platform::CDirectorySearch search;
    platform::DirEntry entry;
    if (!search.first(pattern, entry)) {
      if (search.failed()) problem(FindProblem::UnreadableDirectory, dir.empty() ? "." : dir);
      return;
    }
    do {
      if (entry.name == "." || entry.name == "..") continue;
      if (!platform::IsEngineName(entry.name)) {
        problem(FindProblem::UnaddressableName, JoinPath(dir, entry.name));
        continue;
      }
      std::string path = JoinPath(dir, entry.name);
      if (leaveOut && leaveOut(path)) continue;
      found.push_back(std::move(path));
      if (!entry.isDirectory) continue;
      // A link to a directory may lead back to an ancestor: entered only when links are
      // followed, and then never into a directory already on the way down.
      if (entry.isLink && !followLinks) continue;
      const std::string folder = found.back();
      platform::FileIdentity identity;
      const bool known = followLinks && IdentityOf(folder, identity);
      if (known && onTheWayDown(identity)) {
        problem(FindProblem::DirectoryLoop, folder);
        continue;
      }
      if (known) ancestors.push_back(identity);
      into(JoinPath(folder, "*.*"));
      if (known) ancestors.pop_back();
    } while (search.next(entry));
  }
};

}  // namespace

std::vector<std::string> FindFiles(const std::string& pattern, std::vector<FindProblem>* problems,
                                   const LeaveOut& leaveOut, bool followLinks) {
  std::vector<std::string> found;
  CWalk walk{found, problems, leaveOut, followLinks, {}};
  walk.into(WithoutTrailingSeparators(pattern));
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
