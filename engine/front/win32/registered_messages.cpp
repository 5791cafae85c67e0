// The front end's registered window messages (Windows only).
#include <windows.h>

#include "engine/front/run.h"

void EngineLoad() { progressMessage = RegisterWindowMessageA("wm_arcextract"); }

void PostThreadEndMessage(const CCommandOptions& options) {
  if (options.threadEndMessage != 0) {
    PostThreadMessageA(static_cast<DWORD>(options.mainThreadId), options.threadEndMessage, 0, 0);
  }
}
