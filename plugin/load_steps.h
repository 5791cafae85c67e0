// What the other subsystems do when the library is loaded into a process and unloaded, called
// from DllMain after the plug-in's own state is set up: the ANSI adapter creates its code-page
// lock (AnsiLoad, AnsiUnload). The engine has no load step: its progress message is registered
// when first used, away from the loader lock.
#pragma once

#include "ansi/ansi_load.h"
