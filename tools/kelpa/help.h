// The tool's own help (kelpa --help), built from tables of the letters and long options it
// documents, so that a test can hold the tables against what the engine's parser accepts.
#pragma once

#include <ostream>

namespace help {

// One row of the letter table. accepts holds every character the row documents (for "I R S V"
// the four letters); label is how the row shows them.
struct Letter {
  const char* accepts;
  const char* label;
  const char* text;
};

// One long option of the engine's command language. defaultValue is null for an option whose
// absence is not a value (--bzip2=N).
struct LongOption {
  const char* name;
  const char* values;
  const char* defaultValue;
  const char* text;
};

extern const Letter kLetters[];
extern const int kLetterCount;
extern const LongOption kLongOptions[];
extern const int kLongOptionCount;

// The whole help text.
void Write(std::ostream& out);

}  // namespace help
