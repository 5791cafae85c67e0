// Text conversions of the adapter, in AdapterCodePage. Owned results come from the record
// allocator and are released with records::Release.
#pragma once

#include <cstddef>

namespace ansi {

// The UTF-16 copy of an ANSI text. A null text gives a null copy and succeeds; an empty text
// gives an empty copy. False (and *out null) when memory runs out or the conversion fails.
bool AnsiToWideText(const char* text, wchar_t** out);

// The ANSI copy of a UTF-16 text; characters the code page cannot represent become its default
// character. Null and failure as for AnsiToWideText.
bool WideToAnsiText(const wchar_t* text, char** out);

// A text held in a fixed array of arrayBytes ANSI bytes (DEVMODE and LOGFONT names): read up to
// its terminator or the end of the array, never beyond, and written into wide[wideUnits] with a
// terminator, cut at a character boundary when it does not fit. False when the conversion fails.
bool FixedAnsiToWide(const char* array, std::size_t arrayBytes, wchar_t* wide,
                     std::size_t wideUnits);

}  // namespace ansi
