// What the other subsystems do when the library is loaded into a process and unloaded, called
// from DllMain in this order after the plug-in's own state is set up.
#pragma once

#include "ansi/ansi_load.h"

// The archive engine's load-time step (engine front end): registers the progress message
// "wm_arcextract".
void EngineLoad();
