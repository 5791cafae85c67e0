// The adapter's load step, as the library's DllMain runs it, for test programs that link the
// adapter code.
#include <gtest/gtest.h>

#include "ansi/ansi_load.h"

namespace {
class AnsiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { AnsiLoad(GetModuleHandleW(nullptr), nullptr); }
  void TearDown() override { AnsiUnload(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new AnsiEnvironment);
}  // namespace
