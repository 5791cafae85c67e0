// The tool's own help (kelpa --help). The letters are the parser's own table
// (engine/front/command_line.h); the long options a table here, which a test holds against
// what the engine's parser knows.
#pragma once

#include <ostream>

namespace help {

// One long option of the engine's command language. defaultValue is null for an option whose
// absence is not a value (--bzip2=N).
struct LongOption {
  const char* name;
  const char* values;
  const char* defaultValue;
  const char* text;
  const char* tarSpelling;  // how GNU tar spells it; null when tar has none
};

extern const LongOption kLongOptions[];
extern const int kLongOptionCount;

// The whole help text.
void Write(std::ostream& out);

}  // namespace help
