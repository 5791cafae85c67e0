// The text of engine paths, for every layer and for the platform's own walks: the spelling of
// names and its character step, separators, components, joins and the entry-name match.
//
// Engine paths are Windows paths in 8-bit text: '\' and '/' both separate components, '\' is the
// separator the engine inserts itself. Every scan here steps through the text character by
// character in the spelling of this thread's names: in the ANSI code page a lead byte and the
// byte after it form one character, so the trail byte 0x5C of a double-byte name (Shift_JIS,
// code page 932) is never taken for a '\'; in UTF-8 a character is its whole sequence.
// Nothing here throws except std::bad_alloc; nothing but MakeDirectories touches the file
// system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// How the names of the command running on this thread are spelled: in the ANSI code page (the
// default), or in UTF-8 (the command line's --utf8=1). With UTF-8 on Windows every service of
// platform.h converts its path to UTF-16 and calls the wide API, and the directory search hands
// its names back in UTF-8; a path that is not well-formed UTF-8 names no file there. On POSIX
// names are bytes either way. The setting belongs to one thread, so that commands running at
// the same time on other threads keep their own.
bool NamesAreUtf8();

// Sets the spelling of this thread's names while it lives, then restores the one before.
class CUtf8NamesScope {
public:
  explicit CUtf8NamesScope(bool utf8);
  ~CUtf8NamesScope();
  CUtf8NamesScope(const CUtf8NamesScope&) = delete;
  CUtf8NamesScope& operator=(const CUtf8NamesScope&) = delete;

private:
  bool previous_;
};

// True when c is the first byte of a double-byte character in the spelling of this thread's
// names: a lead byte of the ANSI code page (IsDBCSLeadByte on Windows; never on POSIX), and never
// when names are UTF-8, where no byte of a multi-byte character is below 0x80, so scans for '\'
// and '/' that step over lead bytes stay right byte by byte.
bool IsLeadByte(unsigned char c);

// Length in bytes of the character that starts at s[i], i < s.size(), in the spelling of this
// thread's names: a whole UTF-8 sequence; a lead byte of the ANSI code page with the non-NUL byte
// after it; otherwise one byte. Every walk over a path's characters steps by this, for every
// byte of every name: a byte below 0x80 is one character in every spelling (no code page has a
// lead byte there), answered here without a call.
size_t LongCharacterLength(const std::string& s, size_t i);
inline size_t CharacterLength(const std::string& s, size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : LongCharacterLength(s, i);
}

}  // namespace platform

// The part before the last separator: "" when there is none, the separator itself when it is
// the first character ("\x" gives "\").
std::string DirectoryPart(const std::string& path);
// The part after the last separator; the whole path when there is none.
std::string FileNamePart(const std::string& path);
// The parts of path between its separators, in order, empty ones included: "a//b\" gives "a",
// "", "b", "".
std::vector<std::string> PathComponents(const std::string& path);
// The parts that name something on the way down a path: PathComponents without the empty ones
// and ".". "./a//b\" gives "a", "b".
std::vector<std::string> NamedComponents(const std::string& path);
// Every directory along path, the path itself last, each a prefix that ends before a separator
// (a separator at the very start, the root, makes none): "a/b\c" gives "a", "a/b", "a/b\c".
std::vector<std::string> DirectoryPrefixes(const std::string& path);
// True when the last character (not byte) of s is c.
bool EndsWithCharacter(const std::string& s, char c);
// True when the last character of s is '\' or '/'.
bool EndsWithSeparator(const std::string& s);
// True for a name beginning with '\', or with a letter, ':' and '\'.
bool IsAbsolutePath(const std::string& name);
// name under base, with one '\' between them; name itself when base is empty or name is
// absolute. A base that ends in '/' still gets its '\'.
std::string JoinPath(const std::string& base, const std::string& name);
// name one component below base: a '\' between them unless base ends with a separator of
// either kind; name itself when base is empty. The platform's walks build their paths so.
std::string JoinComponent(const std::string& base, const std::string& name);
// Turns every single-byte '\' of name into '/' (the separator stored in an archive).
void ToForwardSlashes(std::string& name);
// Makes the directory path and every missing directory above it. Failures are not reported: the
// file that is created in it next is what fails.
void MakeDirectories(const std::string& path);
// True when the whole name matches pattern: '*' takes any run of characters, '?' one
// character, '/' and '\' match each other; every other character only itself (case counts).
// The directory search of POSIX matches its names so too.
bool MatchName(const std::string& pattern, const std::string& name);
