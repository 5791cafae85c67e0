// Exits 0 when the engine's create command works and 77 (ctest's skip) while it is still the
// placeholder; the export interop test asks it before it blames the plug-in.
#include <cstdio>

#include "plugin_test_support.h"

int main() {
  if (plugintest::EngineCreatesArchives()) return 0;
  std::puts("the engine's create command has not landed yet (Tar answers 0x8021)");
  return 77;
}
