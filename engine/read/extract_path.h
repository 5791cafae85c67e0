// Where an archive entry is extracted to.
#pragma once

#include <string>

// The destination of the entry named entryName under baseDir: the name (its last component only
// when useDirectory is off) with every leading drive prefix and separator removed, joined to
// baseDir. Empty when the entry must not be written: the name is left empty, or one of its
// components is ".." or a name the platform does not take as a plain entry of a directory
// (platform::IsPlainFileName). So no name reaches outside baseDir, whichever separators it uses.
std::string ExtractPath(const std::string& baseDir, const std::string& entryName, bool useDirectory);

// The same name relative to the base directory, not yet joined to it: what the platform's
// safe creation below the base takes. Empty when the entry must not be written.
std::string ExtractName(const std::string& entryName, bool useDirectory);

// True when the entry's name is refused for safety: something is left of it once its drive
// prefixes and leading separators are gone, but a component is ".." or no plain name here. (A
// name that is left empty, such as "/", names nothing to make and is no refusal.)
bool IsUnsafeName(const std::string& entryName, bool useDirectory);
