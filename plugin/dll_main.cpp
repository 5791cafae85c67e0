// Loading and unloading kelpa.dll. DllMain does only what must happen before the first entry
// point runs; unloading deletes the adapter's lock and nothing else.
#include <windows.h>

#include "plugin/load_steps.h"
#include "plugin/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      plugin::ModuleLoad(instance);
      AnsiLoad(instance, &plugin::ansiOutputList);
      break;
    case DLL_PROCESS_DETACH:
      AnsiUnload();
      plugin::ModuleUnload();
      break;
    default:
      break;
  }
  return TRUE;
}
