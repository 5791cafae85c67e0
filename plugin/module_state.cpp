// The plug-in's module-wide state: its module, its users and the records the host reads.
#include "plugin/module_state.h"

#include "boundary/windows_family.h"

namespace plugin {

HMODULE moduleHandle = nullptr;
volatile LONG moduleRefCount = 0;
HMODULE stringModule = nullptr;
bool isWin9x = false;

namespace {

// The fixed values of the format record; the texts are set by the callers for their form.
ExportFormatInfo FormatInfoValues() {
  ExportFormatInfo info{};
  info.structSize = sizeof(ExportFormatInfo);
  info.value10 = 1;
  return info;
}

ExportFormatInfo WideFormatInfo() {
  ExportFormatInfo info = FormatInfoValues();
  info.formatText = L"";
  info.fileExtension = L"tgz";
  return info;
}

ExportFormatInfo AnsiFormatInfo() {
  ExportFormatInfo info = FormatInfoValues();
  info.formatTextA = "";
  info.fileExtensionA = "tgz";
  return info;
}

OutputFileInfo OutputFileValues() {
  OutputFileInfo info{};
  info.structSize = sizeof(OutputFileInfo);
  info.value2 = 1;
  return info;
}

OutputFileInfo WideOutputFile() {
  OutputFileInfo info = OutputFileValues();
  info.outputPath = nullptr;
  info.fileFilter = L"*.tgz";
  info.fileExtension = L"tgz";
  return info;
}

OutputFileInfo AnsiOutputFile() {
  OutputFileInfo info = OutputFileValues();
  info.outputPathA = nullptr;
  info.fileFilterA = "*.tgz";
  info.fileExtensionA = "tgz";
  return info;
}

const ExportFormatInfo wideFormat = WideFormatInfo();
const ExportFormatInfo ansiFormat = AnsiFormatInfo();
const ExportFormatInfo* const wideFormats[1] = {&wideFormat};
const ExportFormatInfo* const ansiFormats[1] = {&ansiFormat};
OutputFileInfo* const wideOutputFiles[1] = {&wideOutputFile};
OutputFileInfo* const ansiOutputFiles[1] = {&ansiOutputFile};

}  // namespace

const ExportFormatList wideFormatList = {sizeof(ExportFormatList), 1, wideFormats, 0, 0};
const ExportFormatList ansiFormatList = {sizeof(ExportFormatList), 1, ansiFormats, 0, 0};
OutputFileInfo wideOutputFile = WideOutputFile();
OutputFileInfo ansiOutputFile = AnsiOutputFile();
OutputFileList wideOutputList = {sizeof(OutputFileList), 1, wideOutputFiles};
OutputFileList ansiOutputList = {sizeof(OutputFileList), 1, ansiOutputFiles};

void ModuleLoad(HMODULE module) {
  moduleHandle = module;
  stringModule = module;
  // The ANSI query: the Windows 9x family answers it without a Unicode layer.
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  isWin9x = GetVersionExA(&version) && windows::IsWindows9x(version);
}

void ModuleUnload() {}

}  // namespace plugin
