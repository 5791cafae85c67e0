// File selection for the create command: the paths a file argument selects, and the name each
// is stored under. Paths are engine paths (platform/path_text.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

// What a search met that it could not select: a directory it could not list (its contents are
// missing from the list), a name that an engine path cannot address (left out), or a directory
// that a followed link leads back to while it is being walked (listed once, not entered again).
struct FindProblem {
  enum Kind { UnreadableDirectory, UnaddressableName, DirectoryLoop } kind;
  std::string path;
};

// A path the caller leaves out of the walk (--exclude): true for a found path that is not to be
// listed, nor, for a directory, entered.
using LeaveOut = std::function<bool(const std::string& foundPath)>;

// Depth-first, pre-order list of the paths a pattern selects, each directory followed by what
// it holds. Links to directories are listed but not entered, unless followLinks: then they are
// entered as the directories they lead to, except one that leads to a directory already on the
// way down from the pattern's match (it would hold itself), which is listed and reported.
// Trailing separators of the pattern are ignored ("dir\" selects "dir"). Empty when nothing
// matches or the folder cannot be read. Never fails; what it had to leave out is added to
// problems, in the order met, when problems is given. A path leaveOut refuses is passed over
// with all it holds, and reads nothing.
std::vector<std::string> FindFiles(const std::string& pattern, std::vector<FindProblem>* problems = nullptr,
                                   const LeaveOut& leaveOut = nullptr, bool followLinks = false);
// The name under which create stores a found path: without the base directory that was joined
// to a relative argument, only its last component when useDirectory is off, with forward
// slashes, and a trailing '/' for a directory.
std::string StoredName(const std::string& foundPath, const std::string& argument,
                       const std::string& base, bool useDirectory, bool isDirectory);
// True when the pattern holds a '*' character (a trail byte of that value is none): such an
// argument may match nothing without being an error.
bool ContainsStar(const std::string& pattern);
