// How the tool words an engine failure when it streams: one line on standard error.
#pragma once

#include <string>

#include "engine/front/command_entry.h"

// "kelpa: " + the engine's message + ": " + the archive it concerns (with the reason an archive
// does not open, where it can be found) + " (0xNNNN)" and a line end; for a mistake in the
// command line, a second line pointing at the help.
std::string FailureReport(const CCommandFailure& failure);

// Why the archive at path cannot be read (writing false) or made (writing true): "no such file",
// "a directory", "permission denied", the kind of data it holds when kelpa does not read that
// kind, ...; empty when nothing can be said.
std::string WhyArchiveDoesNotOpen(const std::string& path, bool writing);
