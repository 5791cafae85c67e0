// What the other subsystems do when the library is loaded into a process and unloaded, called
// from DllMain after the plug-in's own state is set up: the engine registers its progress message
// (EngineLoad), the ANSI adapter creates its code-page lock (AnsiLoad, AnsiUnload).
#pragma once

#include "ansi/ansi_load.h"
#include "engine/front/run.h"
