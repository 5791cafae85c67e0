// kelpa.dll as a host sees it: loaded with LoadLibrary from beside the test program, every entry
// found by name.
#pragma once

#include <windows.h>

#include "kpe.h"

namespace plugintest {

struct CKelpaDll {
  HMODULE module = nullptr;
  PFN_KPEInitialize initialize = nullptr;
  PFN_KPETerminate terminate = nullptr;
  PFN_KPEGetVersion getVersion = nullptr;
  PFN_KPEGetExportFormats getExportFormatsW = nullptr;
  PFN_KPEGetExportFormats getExportFormats = nullptr;
  PFN_KPEGetContentTypeW getContentTypeW = nullptr;
  PFN_KPEGetContentType getContentType = nullptr;
  PFN_KPEInitExportFormat initExportFormatW = nullptr;
  PFN_KPETermExportFormat termExportFormatW = nullptr;
  PFN_KPEEncodeFormatOptions encodeFormatOptionsW = nullptr;
  PFN_KPEDecodeFormatOptions decodeFormatOptionsW = nullptr;
  PFN_KPEFreeFormatOptions freeFormatOptions = nullptr;
  PFN_KPEStartJob startJobW = nullptr;
  PFN_KPEEndJob endJobW = nullptr;
  PFN_KPEProcessRecord processRecordW = nullptr;
  PFN_KPEGetPageN getPageNW = nullptr;
  PFN_KPEGetErrorTextW getErrorTextW = nullptr;

  // Any entry by name, as the type the caller names; null when the DLL lacks it.
  template <typename Pointer>
  Pointer find(const char* name) const {
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// The DLL, loaded once per test program. Fails the calling test when it cannot be loaded.
const CKelpaDll& Dll();

}  // namespace plugintest
