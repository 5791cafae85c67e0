// Text from an archive shown to a person: its control characters escaped, so that a name can
// neither move the terminal's cursor, change its colours, nor forge a line of its own ("\n" and
// a made-up "kelpa: done" after it).
#pragma once

#include <string>

// text with each control character (0x00 to 0x1F, 0x7F) written as a C escape: \a \b \t \n \v
// \f \r where it has one, else three octal digits (\033 for escape), as GNU tar and bsdtar show
// them. On POSIX a backslash shows doubled too, so that what is shown reads back one way; on
// Windows a backslash separates components and shows as it is. Bytes from 0x80 up are
// characters of the names' own spelling (code page or UTF-8) and stay.
inline std::string EscapedText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
#ifndef _WIN32
    if (c == '\\') {
      shown += "\\\\";
      continue;
    }
#endif
    if (u >= 0x20 && u != 0x7F) {
      shown += c;
      continue;
    }
    const char* named = nullptr;
    switch (c) {
      case '\a': named = "\\a"; break;
      case '\b': named = "\\b"; break;
      case '\t': named = "\\t"; break;
      case '\n': named = "\\n"; break;
      case '\v': named = "\\v"; break;
      case '\f': named = "\\f"; break;
      case '\r': named = "\\r"; break;
      default: break;
    }
    if (named) {
      shown += named;
    } else {
      shown += '\\';
      shown += static_cast<char>('0' + ((u >> 6) & 7));
      shown += static_cast<char>('0' + ((u >> 3) & 7));
      shown += static_cast<char>('0' + (u & 7));
    }
  }
  return shown;
}

// A name as a command shows it: escaped for a person, byte for byte for a caller of the DLL.
inline std::string ShownName(const std::string& name, bool escape) {
  return escape ? EscapedText(name) : name;
}
