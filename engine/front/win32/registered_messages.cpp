// The front end's registered window messages (Windows only).
#include <windows.h>

#include "engine/front/run.h"

unsigned ProgressMessage() {
  // Registered on first use rather than when the library loads: DllMain runs under the loader
  // lock, where user32 must not be called. The first call from any thread registers it, once.
  static const unsigned id = RegisterWindowMessageA("wm_arcextract");
  return id;
}

void PostThreadEndMessage(const CRunContext& run) {
  if (run.threadEndMessage != 0) {
    PostThreadMessageA(static_cast<DWORD>(run.mainThreadId), run.threadEndMessage, 0, 0);
  }
}
