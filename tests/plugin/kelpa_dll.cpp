// kelpa.dll loaded as a host loads it, every entry found by name.
#include "kelpa_dll.h"

#include <gtest/gtest.h>

#include "plugin_test_support.h"

namespace plugintest {

// Loads kelpa.dll from the test program's folder on the first call and hands the same table of
// entry pointers to later callers. The lambda runs once, even when threads call together, because
// it initialises a function-local static. An entry the DLL lacks leaves null in its field without
// failing anything here.
const CKelpaDll& Dll() {
  static const CKelpaDll dll = [] {
    CKelpaDll d;
    d.module = LoadLibraryW((ProgramFolder() + L"kelpa.dll").c_str());
    // The pointers keep their null defaults when the load fails, and no lookup is made on a null
    // module.
    if (!d.module) return d;
    d.initialize = d.find<PFN_KPEInitialize>("KPEInitialize");
    d.terminate = d.find<PFN_KPETerminate>("KPETerminate");
    d.getVersion = d.find<PFN_KPEGetVersion>("KPEGetVersion");
    d.getExportFormatsW = d.find<PFN_KPEGetExportFormats>("KPEGetExportFormatsW");
    d.getExportFormats = d.find<PFN_KPEGetExportFormats>("KPEGetExportFormats");
    d.getContentTypeW = d.find<PFN_KPEGetContentTypeW>("KPEGetContentTypeW");
    d.getContentType = d.find<PFN_KPEGetContentType>("KPEGetContentType");
    d.initExportFormatW = d.find<PFN_KPEInitExportFormat>("KPEInitExportFormatW");
    d.termExportFormatW = d.find<PFN_KPETermExportFormat>("KPETermExportFormatW");
    d.encodeFormatOptionsW = d.find<PFN_KPEEncodeFormatOptions>("KPEEncodeFormatOptionsW");
    d.decodeFormatOptionsW = d.find<PFN_KPEDecodeFormatOptions>("KPEDecodeFormatOptionsW");
    d.freeFormatOptions = d.find<PFN_KPEFreeFormatOptions>("KPEFreeFormatOptions");
    d.startJobW = d.find<PFN_KPEStartJob>("KPEStartJobW");
    d.endJobW = d.find<PFN_KPEEndJob>("KPEEndJobW");
    d.processRecordW = d.find<PFN_KPEProcessRecord>("KPEProcessRecordW");
    d.getPageNW = d.find<PFN_KPEGetPageN>("KPEGetPageNW");
    d.getErrorTextW = d.find<PFN_KPEGetErrorTextW>("KPEGetErrorTextW");
    return d;
  }();
  // Outside the static's initialiser, so a failed load is reported again at each call, not only in
  // the first test.
  EXPECT_NE(dll.module, nullptr) << "kelpa.dll beside the test program cannot be loaded";
  return dll;
}

}  // namespace plugintest
