// The inflaters this build has, and a scope that makes one of them the streams' choice for the
// tests inside it (as KELPA_INFLATE does for the tool).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/streams/gzip_inflater.h"

namespace streams_test {

inline std::vector<InflateEngine> Engines() {
  std::vector<InflateEngine> engines = {InflateEngine::Zlib};
  if (HaveIsal()) engines.push_back(InflateEngine::Isal);
  return engines;
}

inline const char* EngineName(InflateEngine engine) {
  return engine == InflateEngine::Isal ? "ISA-L" : "zlib";
}

class CEngineChoice {
public:
  explicit CEngineChoice(InflateEngine engine) { Set(engine == InflateEngine::Zlib ? "zlib" : "isal"); }
  ~CEngineChoice() { Set(""); }
  CEngineChoice(const CEngineChoice&) = delete;
  CEngineChoice& operator=(const CEngineChoice&) = delete;

private:
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s("KELPA_INFLATE", value);
#else
    if (*value) {
      setenv("KELPA_INFLATE", value, 1);
    } else {
      unsetenv("KELPA_INFLATE");
    }
#endif
  }
};

}  // namespace streams_test
