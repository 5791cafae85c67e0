// The front end's registered window messages (Windows only).
#include <windows.h>

#include "engine/front/run.h"
#include "engine/front/win32/window_library.h"

unsigned ProgressMessage() {
  // Registered on first use rather than when the library loads: DllMain runs under the loader
  // lock, where user32 must not be called. The first call from any thread registers it, once.
  // The window libraries are mapped here at the latest (window_library.h).
  static const unsigned id =
      WindowFunctions() ? WindowFunctions()->RegisterWindowMessageA("wm_arcextract") : 0;
  return id;
}

void PostThreadEndMessage(const CRunContext& run) {
  if (run.threadEndMessage != 0) {
    Window().PostThreadMessageA(static_cast<DWORD>(run.mainThreadId), run.threadEndMessage, 0, 0);
  }
}
