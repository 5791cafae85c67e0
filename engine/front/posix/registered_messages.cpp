// POSIX has no window messages: no progress message, and the thread-end message does nothing.
#include "engine/front/run.h"

unsigned ProgressMessage() { return 0; }

void PostThreadEndMessage(const CRunContext&) {}
