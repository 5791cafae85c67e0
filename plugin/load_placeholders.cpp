// Stand-ins for load-time steps whose subsystem has not landed yet; plugin/CMakeLists.txt
// compiles each one only while the real definition is missing. Once all have landed this file
// goes.
#include "plugin/load_steps.h"

#ifdef KELPA_ENGINE_LOAD_PLACEHOLDER
void EngineLoad() {}
#endif

#ifdef KELPA_ANSI_LOAD_PLACEHOLDER
void AnsiLoad(HMODULE, OutputFileList*) {}
void AnsiUnload() {}
#endif
