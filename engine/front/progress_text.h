// What the progress displays say about the whole job, worded once for the terminal line and the
// dialog: the share done, the sizes in binary units, the rate, the time left, the entry's name.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/progress.h"

// "1023 B", "1.5 KiB", "12.0 MiB", "3.25 GiB": three significant digits from KiB on.
std::string HumanBytes(uint64_t bytes);

// The job's state after seconds of running: "45%  120 MiB of 260 MiB  30.1 MiB/s  0:05 left"
// (no share, total or time left when the total is unknown, no rate in the first moments).
std::string ProgressSummary(const JobProgress& job, double seconds);

// An entry name with one kind of separator, the system's own ('\' on Windows, '/' elsewhere),
// no doubled or leading "./" ones, and its control characters escaped ("\n", "\033").
std::string DisplayName(const std::string& name);

// text cut to at most width bytes, by taking out its middle ("big/...name.bin"); a character of
// several bytes (double-byte, or UTF-8 while names are) is never split.
std::string FitWidth(const std::string& text, size_t width);
