// Stands in for the ANSI adapter's load-time step until the adapter's library (kelpa_ansi)
// exists; plugin/CMakeLists.txt compiles it only then. Once the adapter has landed this file
// goes.
#include "plugin/load_steps.h"

#ifdef KELPA_ANSI_LOAD_PLACEHOLDER
void AnsiLoad(HMODULE, OutputFileList*) {}
void AnsiUnload() {}
#endif
