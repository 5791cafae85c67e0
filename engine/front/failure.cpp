// How anything thrown becomes a code and a message.
#include "engine/front/failure.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "engine/common/kelpa_exception.h"

int32_t CurrentFailure(std::string& message) noexcept {
  int32_t code = ErrInternal;
  try {
    message.clear();
    try {
      throw;
    } catch (const CKelpaException& e) {
      code = e.code;
      message = e.message;
    } catch (const std::bad_alloc&) {
      message = msg::OutOfMemory;
    } catch (const std::length_error&) {
      message = msg::OutOfMemory;
    } catch (const std::exception& e) {
      message = msg::InternalError;
      message += ": ";
      message += e.what();
    } catch (...) {
      message = msg::InternalError;
    }
  } catch (...) {
    // No memory left even for the message: the code alone still tells what happened.
  }
  return code;
}
