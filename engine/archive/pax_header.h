// The POSIX pax extended header that carries an entry's UTF-8 name.
//
// A ustar name field holds bytes with no code page attached: readers show them in their own
// locale, so a UTF-8 name comes out garbled on a machine that reads it as something else. A pax
// extended header (typeflag 'x') placed before the entry's own header says the name's
// characters outright: its data is records of the form "<length> <key>=<value>\n", values in
// UTF-8, and GNU tar, bsdtar and the common Windows archivers take its "path" in place of the
// header's name. Readers without pax see it as a small file of its own.
#pragma once

#include <string>

namespace pax {

inline constexpr char TypeFlag = 'x';
inline constexpr const char* NamePrefix = "PaxHeader/";

// True when name has a byte above 0x7F, the names a pax path record is written for.
bool NeedsPathRecord(const std::string& name);

// The record "<length> path=<name>\n", where length is the decimal length of the whole record,
// its own digits included.
std::string PathRecord(const std::string& name);

// The name of the extended header's own block: NamePrefix and name, cut where a UTF-8 character
// ends so that it fits the 99 bytes that a header's name field keeps.
std::string HeaderName(const std::string& name);

}  // namespace pax
