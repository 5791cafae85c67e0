// Load-time state of the ANSI adapter: the library's DllMain calls AnsiLoad at process attach,
// before any entry point runs, and AnsiUnload at process detach.
#pragma once

#include <windows.h>

// Saves the module whose wide entry points the ANSI entry points drive (the library's own) and
// creates the lock that guards the code-page decision.
void AnsiLoad(HMODULE self);
// Deletes that lock. Nothing else is torn down: adapters a host forgot are its leak.
void AnsiUnload();

namespace ansi {
// The module saved by AnsiLoad (null before it ran).
HMODULE SelfModule();
}  // namespace ansi
