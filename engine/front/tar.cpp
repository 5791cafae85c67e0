// Placeholder until the front end lands: every command line is refused.
#include "engine/front/tar.h"

#include "engine/front/kelpa_exception.h"

int32_t RunTarToStream(WindowHandle, const char*, std::ostream&, uint32_t) { return ErrInternal; }

int32_t RunTar(WindowHandle, const char*, char* output, uint32_t outputSize, uint32_t* outCount) {
  if (output && outputSize > 0) output[0] = '\0';
  if (outCount) *outCount = 0;
  return ErrInternal;
}

int32_t Tar(WindowHandle window, const char* commandLine, char* output, uint32_t outputSize) {
  return RunTar(window, commandLine, output, outputSize, nullptr);
}
