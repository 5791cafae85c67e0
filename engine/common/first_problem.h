// CFirstProblem: the first problem of a walk that goes on past it. Create packs what it can and
// extract writes what it can; each keeps the first thing that went wrong and fails with it once
// the walk is over, since the first one names where to look. Later problems are not kept.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/kelpa_exception.h"

class CFirstProblem {
public:
  // Keeps prefix + name + "]" with code, unless a problem is kept already.
  void note(const char* prefix, const std::string& name, int32_t code) {
    if (set_) return;
    set_ = true;
    message_ = prefix + name + "]";
    code_ = code;
  }
  bool isSet() const { return set_; }
  // Throws the problem kept as a CKelpaException; nothing when there is none.
  void throwIfSet() const {
    if (set_) throw CKelpaException(message_, code_);
  }

private:
  bool set_ = false;
  std::string message_;
  int32_t code_ = 0;
};
