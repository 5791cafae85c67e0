// Path operations shared by create and extract, and the entry-name match. Paths are Windows
// paths: '\' and '/' both separate, '\' is the one the engine inserts. Every search for a
// separator steps by characters of the names' spelling (the ANSI code page, or UTF-8 with
// --utf8=1), so a trail byte 0x5C is never one and '?' matches a whole character.
// Nothing here throws except std::bad_alloc; nothing but MakeDirectories and FindFiles touches
// the file system.
#pragma once

#include <string>
#include <vector>

// The part before the last separator: "" when there is none, the separator itself when it is
// the first character ("\x" gives "\").
std::string DirectoryPart(const std::string& path);
// The part after the last separator; the whole path when there is none.
std::string FileNamePart(const std::string& path);
// The parts of path between its separators, in order, empty ones included: "a//b\" gives "a",
// "", "b", "".
std::vector<std::string> PathComponents(const std::string& path);
// True for a name beginning with '\', or with a letter, ':' and '\'.
bool IsAbsolutePath(const std::string& name);
// name under base, with one '\' between them; name itself when base is empty or name is
// absolute.
std::string JoinPath(const std::string& base, const std::string& name);
// Turns every single-byte '\' of name into '/' (the separator stored in an archive).
void ToForwardSlashes(std::string& name);
// Makes the directory path and every missing directory above it. Failures are not reported: the
// file that is created in it next is what fails.
void MakeDirectories(const std::string& path);
// What a search met that it could not select: a directory it could not list (its contents are
// missing from the list), or a name that an engine path cannot address (left out).
struct FindProblem {
  enum Kind { UnreadableDirectory, UnaddressableName } kind;
  std::string path;
};

// Depth-first, pre-order list of the paths a pattern selects, each directory followed by what
// it holds; links to directories are listed but not entered. Trailing separators of the pattern
// are ignored ("dir\" selects "dir"). Empty when nothing matches or the folder cannot be read.
// Never fails; what it had to leave out is added to problems, in the order met, when problems
// is given.
std::vector<std::string> FindFiles(const std::string& pattern,
                                   std::vector<FindProblem>* problems = nullptr);
// The name under which create stores a found path: without the base directory that was joined
// to a relative argument, only its last component when useDirectory is off, with forward
// slashes, and a trailing '/' for a directory.
std::string StoredName(const std::string& foundPath, const std::string& argument,
                       const std::string& base, bool useDirectory, bool isDirectory);
// True when the whole name matches pattern: '*' takes any run of characters, '?' one
// character, '/' and '\' match each other; every other character only itself (case counts).
bool MatchName(const std::string& pattern, const std::string& name);
// True when the pattern holds a '*' character (a trail byte of that value is none).
bool ContainsStar(const std::string& pattern);
