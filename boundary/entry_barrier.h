// The one exception barrier of kelpa.dll's exports, for the plug-in's entry points and the ANSI
// adapter's alike. A host calls them from C or from any language with its own idea of unwinding:
// an exception that crossed one would end the host process. Every exported function is noexcept
// and runs its whole body inside one of these.
#pragma once

#include <new>

#include "kpe.h"

namespace boundary {

// For the entries that answer a result code: memory exhaustion answers KPE_NO_MEMORY, anything
// else thrown KPE_INTERNAL_ERROR, never "no memory" for what was not.
template <typename Call>
LONG Barrier(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return KPE_NO_MEMORY;
  } catch (...) {
    return KPE_INTERNAL_ERROR;
  }
}

// For the entries that answer a pointer or a 16-bit value, which have no code to give: whatever
// is thrown answers failed (null, or 0), the answer they give for a null job handle.
template <typename Result, typename Call>
Result BarrierOr(Result failed, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

}  // namespace boundary
