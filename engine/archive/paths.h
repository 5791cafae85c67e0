// Path operations shared by create and extract, and the entry-name match. Paths are Windows
// paths: '\' and '/' both separate, '\' is the one the engine inserts. Every search for a
// separator steps by characters of the ANSI code page, so a trail byte 0x5C is never one.
#pragma once

#include <string>
#include <vector>

std::string DirectoryPart(const std::string& path);
std::string FileNamePart(const std::string& path);
// True for a name beginning with '\', or with a letter, ':' and '\'.
bool IsAbsolutePath(const std::string& name);
std::string JoinPath(const std::string& base, const std::string& name);
void ToForwardSlashes(std::string& name);
void MakeDirectories(const std::string& path);
// Depth-first, pre-order list of the paths a pattern selects.
std::vector<std::string> FindFiles(const std::string& pattern);
std::string StoredName(const std::string& foundPath, const std::string& argument,
                       const std::string& base, bool useDirectory, bool isDirectory);
bool MatchName(const std::string& pattern, const std::string& name);
// True when the pattern holds a '*' character (a trail byte of that value is none).
bool ContainsStar(const std::string& pattern);
