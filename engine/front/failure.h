// The one place that decides how a failure is reported, whatever was thrown.
#pragma once

#include <cstdint>
#include <string>

// Call only while a catch block handles an exception. Returns the code the engine reports for it
// and sets message: a CKelpaException keeps its own; memory exhaustion and a container past its
// maximum size (std::bad_alloc, std::length_error) become ErrInternal "not enough memory"; any
// other std::exception becomes ErrInternal "internal error: " followed by its text; anything else
// ErrInternal "internal error". Never throws (message stays empty when it cannot be filled).
int32_t CurrentFailure(std::string& message) noexcept;
