// POSIX has no window messages: the load-time step and the thread-end message do nothing.
#include "engine/front/run.h"

void EngineLoad() {}

void PostThreadEndMessage(const CCommandOptions&) {}
