// kpehost: a stand-in for the report-publishing host. It loads kelpa.dll the way a host does
// (LoadLibrary, every entry by name with GetProcAddress), runs one export in the host's order and
// copies the archive out before the export ends.
//
//   kpehost.exe [--ansi] [--no-compress] [--dll PATH] [--out DIR] FILE
//
// One line per step with its result; exit status 0 when every step succeeded, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "kpe.h"

namespace {

// ---- output -------------------------------------------------------------------------------

// text in a code page: UTF-8 for our own output, the ANSI code page for an ANSI host's records.
std::string Narrow(const std::wstring& text, UINT codePage) {
  // Length -1 makes the call count the terminating null, so "abc" reports 4 and the final resize
  // trims the string to 3. An empty text reports 1 and ends up empty; 0 means the conversion
  // failed.
  int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size) - 1);
  return out;
}

// The reverse of Narrow() for texts in the ANSI code page. A null pointer gives an empty string,
// so optional ANSI fields can be passed straight in.
std::wstring Wide(const char* ansi) {
  if (!ansi) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, &out[0], size);
  out.resize(static_cast<size_t>(size) - 1);
  return out;
}

// Flushing after each line keeps the steps already reported visible even if a later call into the
// library brings the process down.
void Line(const std::wstring& text) {
  std::string bytes = Narrow(text, CP_UTF8) + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::wstring Number(long value) { return std::to_wstring(value); }

// ---- the callback table -------------------------------------------------------------------

// Every slot answers 0 and counts its calls (the compress job makes none).
volatile LONG callbackCalls = 0;

// Left undefined on purpose: a slot whose type does not match the specialization below fails to
// compile instead of getting a wrong callback.
template <int Slot, typename Function>
struct CCounter;
// Takes the slot's own pointer type apart, so Call has exactly its parameters and calling
// convention. Slot is not used in the body; it only gives slots with the same signature separate
// instantiations.
template <int Slot, typename... Args>
struct CCounter<Slot, LONG(KPEAPI*)(void*, Args...)> {
  static LONG KPEAPI Call(void*, Args...) {
    // Interlocked, so that calls arriving on several threads at once are not lost from the count.
    InterlockedIncrement(&callbackCalls);
    return 0;
  }
};

// Function is deduced from the slot itself, so the caller gives only the slot number.
template <int Slot, typename Function>
void Fill(Function& slot) {
  slot = &CCounter<Slot, Function>::Call;
}

// Value-initialization zeroes whatever is not set here, and structSize tells the library which
// layout it is given.
JobInfo CountingJobInfo() {
  JobInfo info{};
  info.structSize = sizeof(JobInfo);
  info.hostCallbackContext = &info;
  Fill<10>(info.slot10); Fill<14>(info.slot14); Fill<18>(info.slot18); Fill<22>(info.slot22);
  Fill<26>(info.slot26); Fill<30>(info.slot30); Fill<34>(info.slot34); Fill<38>(info.slot38);
  Fill<42>(info.slot42); Fill<46>(info.slot46); Fill<50>(info.slot50); Fill<54>(info.slot54);
  Fill<58>(info.slot58); Fill<62>(info.slot62); Fill<66>(info.slot66); Fill<70>(info.slot70);
  Fill<74>(info.slot74); Fill<78>(info.slot78); Fill<82>(info.slot82); Fill<86>(info.slot86);
  Fill<90>(info.slot90); Fill<94>(info.slot94); Fill<98>(info.slot98); Fill<102>(info.slot102);
  Fill<106>(info.slot106); Fill<110>(info.slot110); Fill<114>(info.slot114);
  Fill<118>(info.slot118); Fill<122>(info.slot122); Fill<126>(info.slot126);
  Fill<130>(info.slot130); Fill<134>(info.slot134);
  return info;
}

// ---- the entries ------------------------------------------------------------------------------

struct CEntries {
  // Where an entry exists in an ANSI and a wide form with the same pointer type, one member holds
  // whichever FindEntries() looked up. Content type and error text differ in type and have a
  // member for each form; the form not in use stays null, as does a2wFormatOptions in wide mode.
  PFN_KPEInitialize initialize = nullptr;
  PFN_KPEGetVersion getVersion = nullptr;
  PFN_KPEGetExportFormats getExportFormats = nullptr;
  PFN_KPEGetContentTypeW getContentTypeW = nullptr;
  PFN_KPEGetContentType getContentType = nullptr;
  PFN_KPEConvertFormatOptions a2wFormatOptions = nullptr;
  PFN_KPEInitExportFormat initExportFormat = nullptr;
  PFN_KPEEncodeFormatOptions encodeFormatOptions = nullptr;
  PFN_KPEDecodeFormatOptions decodeFormatOptions = nullptr;
  PFN_KPEFreeFormatOptions freeFormatOptions = nullptr;
  PFN_KPEStartJob startJob = nullptr;
  PFN_KPEEndJob endJob = nullptr;
  PFN_KPETermExportFormat termExportFormat = nullptr;
  PFN_KPETerminate terminate = nullptr;
  PFN_KPEGetErrorTextW getErrorTextW = nullptr;
  PFN_KPEGetErrorText getErrorText = nullptr;
};

template <typename Pointer>
void Find(HMODULE module, const char* name, Pointer& entry, std::vector<std::string>& missing) {
  // The step through void* avoids the compiler's warning about casting between unrelated function
  // pointer types.
  entry = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!entry) missing.push_back(name);
}

// Looks up the four entries common to both modes, then only those of the chosen one. It goes on
// after a failure, so the caller can report all missing names at once.
std::vector<std::string> FindEntries(HMODULE module, bool ansi, CEntries& e) {
  std::vector<std::string> missing;
  Find(module, "KPEInitialize", e.initialize, missing);
  Find(module, "KPEGetVersion", e.getVersion, missing);
  Find(module, "KPEFreeFormatOptions", e.freeFormatOptions, missing);
  Find(module, "KPETerminate", e.terminate, missing);
  if (ansi) {
    Find(module, "KPEGetExportFormats", e.getExportFormats, missing);
    Find(module, "KPEGetContentType", e.getContentType, missing);
    Find(module, "KPEA2WFormatOptions", e.a2wFormatOptions, missing);
    Find(module, "KPEInitExportFormat", e.initExportFormat, missing);
    Find(module, "KPEEncodeFormatOptions", e.encodeFormatOptions, missing);
    Find(module, "KPEDecodeFormatOptions", e.decodeFormatOptions, missing);
    Find(module, "KPEStartJob", e.startJob, missing);
    Find(module, "KPEEndJob", e.endJob, missing);
    Find(module, "KPETermExportFormat", e.termExportFormat, missing);
    Find(module, "KPEGetErrorText", e.getErrorText, missing);
  } else {
    Find(module, "KPEGetExportFormatsW", e.getExportFormats, missing);
    Find(module, "KPEGetContentTypeW", e.getContentTypeW, missing);
    Find(module, "KPEInitExportFormatW", e.initExportFormat, missing);
    Find(module, "KPEEncodeFormatOptionsW", e.encodeFormatOptions, missing);
    Find(module, "KPEDecodeFormatOptionsW", e.decodeFormatOptions, missing);
    Find(module, "KPEStartJobW", e.startJob, missing);
    Find(module, "KPEEndJobW", e.endJob, missing);
    Find(module, "KPETermExportFormatW", e.termExportFormat, missing);
    Find(module, "KPEGetErrorTextW", e.getErrorTextW, missing);
  }
  return missing;
}

// ---- one export -------------------------------------------------------------------------------

struct COptions {
  // The defaults describe a wide host that compresses. An empty dll means kelpa.dll beside this
  // program, an empty outDir the current directory.
  bool ansi = false;
  bool compress = true;
  std::wstring dll;
  std::wstring outDir;
  std::wstring file;
};

std::wstring FolderOfThisProgram() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    // A full buffer means the path was cut off: with 260 characters a return of 260 is not
    // accepted, and the loop tries again with 520.
    if (n < path.size()) break;
    path.resize(path.size() * 2);
  }
  std::wstring text(path.data());
  size_t slash = text.find_last_of(L"\\/");
  // The separator is kept, so a file name can be appended directly.
  return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
}

std::wstring FullPath(const std::wstring& path) {
  // With no buffer the call returns the size including the null, with a large enough one the
  // length without it. C:\a.txt gives 9 and then 8, so the resize drops the null.
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  full.resize(n);
  return full;
}

std::wstring BaseName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Runs one export through the entries and reports each step. A failed step clears ok but does not
// by itself stop the run; job and ansiOptions carry the library's objects from one step to the
// next. The entries are called without null checks, so FindEntries() must have found all of them.
class CExport {
public:
  CExport(const COptions& options, const CEntries& entries) : o(options), e(entries) {}

  bool run() {
    Step(L"KPEInitialize", e.initialize(0));
    WORD version = e.getVersion();
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%04X", version);
    Line(L"KPEGetVersion: " + std::wstring(hex));
    formats();
    contentType();

    // Without a job the encode, start, end and term steps have nothing to work on, so only the
    // converted options and the library itself are wound up.
    if (!init()) {
      release();
      Step(L"KPETerminate", e.terminate());
      return false;
    }
    roundTrip();
    JobInfo info = CountingJobInfo();
    // The result is stored before Step() is called because arguments may be evaluated in any
    // order; written inline, the callback count could be read before the job had run.
    LONG started = e.startJob(job, &info);
    Step(name(L"KPEStartJob"), started,
         L", callbacks called: " + Number(callbackCalls));
    if (started == KPE_OK) copyOut();
    // End and term follow even when the start failed, since the job made by init() still has to be
    // given back.
    Step(name(L"KPEEndJob"), e.endJob(job));
    Step(name(L"KPETermExportFormat"), e.termExportFormat(job, 0));
    // From here Step() must not ask for an error text, because the job it would ask about is gone.
    job = nullptr;
    // Comes before KPETerminate, so the options are freed while the library is still initialized.
    release();
    Step(L"KPETerminate", e.terminate());
    return ok;
  }

private:
  std::wstring name(const wchar_t* base) const { return std::wstring(base) + (o.ansi ? L"" : L"W"); }

  void Step(const std::wstring& what, LONG result, const std::wstring& detail = std::wstring()) {
    std::wstring line = what + L": " + Number(result) + detail;
    if (result != KPE_OK) {
      ok = false;
      // The library's error text is looked up by job, so a failure before init() has one, or after
      // it is ended, shows only the number.
      if (job) line += L" (" + errorText() + L")";
    }
    Line(line);
  }

  // The converted options were made by the library and go back to it.
  void release() {
    if (ansiOptions) e.freeFormatOptions(0, ansiOptions);
    // Cleared so that a second call does nothing.
    ansiOptions = nullptr;
  }

  // For findings that have no result code of their own, such as an empty list or a failed copy.
  void Fail(const std::wstring& text) {
    ok = false;
    Line(text);
  }

  std::wstring errorText() {
    if (o.ansi) return Wide(e.getErrorText(job));
    const wchar_t* text = e.getErrorTextW(job);
    return text ? text : L"";
  }

  void formats() {
    const ExportFormatList* list = e.getExportFormats();
    // The count and both pointer levels are checked before the first format is read; anything
    // missing fails the run but does not stop it.
    if (!list || list->count < 1 || !list->formats || !list->formats[0]) {
      Fail(name(L"KPEGetExportFormats") + L": no format");
      return;
    }
    const ExportFormatInfo* info = list->formats[0];
    std::wstring extension = o.ansi ? Wide(info->fileExtensionA) : info->fileExtension;
    Line(name(L"KPEGetExportFormats") + L": " + Number(list->count) +
         L" format, extension \"" + extension + L"\"");
  }

  void contentType() {
    std::wstring text;
    LONG result;
    if (o.ansi) {
      // Zeroed, so that a call that writes nothing still leaves an empty text to print.
      char buffer[64] = {};
      result = e.getContentType(buffer, sizeof(buffer));
      text = Wide(buffer);
    } else {
      wchar_t buffer[64] = {};
      // The size here is in characters; sizeof would give the byte count, twice as much with
      // 2-byte wchar_t.
      result = e.getContentTypeW(buffer, 64);
      text = buffer;
    }
    Step(name(L"KPEGetContentType"), result, L", \"" + text + L"\"");
  }

  // The pointer-form options naming the file. An ANSI host makes them with an ANSI text and
  // converts them first, since the ANSI entries pass FormatOptions through unchanged.
  const FormatOptions* makeOptions() {
    // Kept in a member because the returned pointer is used after this method ends. filePath
    // points into o.file, which wmain owns for the whole run.
    wideOptions = FormatOptions{};
    wideOptions.structSize = sizeof(FormatOptions);
    wideOptions.filePath = o.file.c_str();
    wideOptions.compressFile = o.compress ? 1 : 0;
    if (!o.ansi) return &wideOptions;

    ansiPath = Narrow(o.file, CP_ACP);
    // The ANSI text goes into a separate copy; the caller gets only what the library converted, or
    // null if it produced nothing, which makes init() fail.
    FormatOptions hostOptions = wideOptions;
    hostOptions.filePathA = ansiPath.c_str();
    Step(L"KPEA2WFormatOptions", e.a2wFormatOptions(&hostOptions, &ansiOptions));
    return ansiOptions;
  }

  bool init() {
    const FormatOptions* options = makeOptions();
    if (!options) return false;
    OutputFileList* list = nullptr;
    LONG result = e.initExportFormat(0, nullptr, 0, options, &job, &list);
    std::wstring output;
    // The list is read only on success, and each level is tested before use, so an incomplete list
    // leaves output empty.
    if (result == KPE_OK && list && list->count >= 1 && list->files && list->files[0]) {
      const OutputFileInfo* file = list->files[0];
      if (o.ansi)
        output = file->outputPathA ? Wide(file->outputPathA) : std::wstring();
      else
        output = file->outputPath ? file->outputPath : L"";
    }
    Step(name(L"KPEInitExportFormat"), result, L", outputPath \"" + output + L"\"");
    if (result != KPE_OK) return false;
    outputPath = output;
    // Reported as a failure, yet init() still returns true: the job exists by now, and returning
    // false would make run() skip ending it.
    if (outputPath.empty()) Fail(L"outputPath: none in the output-file list");
    return true;
  }

  // Has the library encode the job's options and decode them again, then checks that the file path
  // survived. Decoding is given only the job, not the encoded block.
  void roundTrip() {
    FormatOptions* encoded = nullptr;
    WORD size = 0;
    LONG encodedResult = e.encodeFormatOptions(job, &encoded, &size);
    Step(name(L"KPEEncodeFormatOptions"), encodedResult, L", " + Number(size) + L" bytes");
    FormatOptions* decoded = nullptr;
    LONG result = e.decodeFormatOptions(job, &decoded);
    std::wstring path;
    if (result == KPE_OK && decoded && decoded->filePath) path = decoded->filePath;
    Step(name(L"KPEDecodeFormatOptions"), result, L", filePath \"" + path + L"\"");
    // An exact, case-sensitive comparison with the absolute path that makeOptions() passed in.
    if (result == KPE_OK && path != o.file) Fail(L"decoded filePath differs from " + o.file);
    // Both blocks came from the library, so they go back through its own free entry.
    Step(L"KPEFreeFormatOptions (encoded)", e.freeFormatOptions(0, encoded));
    Step(L"KPEFreeFormatOptions (decoded)", e.freeFormatOptions(0, decoded));
  }

  void copyOut() {
    if (!o.compress) {
      Line(L"copy: skipped, compressFile 0 makes no archive");
      return;
    }
    // init() has already reported the missing path, so nothing is added here.
    if (outputPath.empty()) return;
    std::wstring target = o.outDir;
    // With --out D:\out and an output path C:\t\r.bin the target becomes D:\out\r.bin. An empty
    // outDir gets no separator, which would turn it into the root of the drive; FullPath() then
    // resolves the bare name against the current directory.
    if (!target.empty() && target.back() != L'\\' && target.back() != L'/') target += L'\\';
    target = FullPath(target + BaseName(outputPath));
    // FALSE lets the copy replace a file left by an earlier run.
    if (CopyFileW(outputPath.c_str(), target.c_str(), FALSE))
      Line(L"copy: " + target);
    else
      Fail(L"copy: " + outputPath + L" to " + target + L" failed, error " +
           Number(static_cast<long>(GetLastError())));
  }

  const COptions& o;
  const CEntries& e;
  bool ok = true;
  // Set by init() and null again once the job is ended; Step() relies on this.
  void* job = nullptr;
  FormatOptions wideOptions{};
  FormatOptions* ansiOptions = nullptr;
  // A member, so the text hostOptions points at outlives makeOptions().
  std::string ansiPath;
  std::wstring outputPath;
};

int Usage() {
  Line(L"usage: kpehost.exe [--ansi] [--no-compress] [--dll PATH] [--out DIR] FILE");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  COptions options;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--ansi") {
      options.ansi = true;
    } else if (arg == L"--no-compress") {
      options.compress = false;
    } else if ((arg == L"--dll" || arg == L"--out") && i + 1 < argc) {
      (arg == L"--dll" ? options.dll : options.outDir) = argv[++i];
    } else if (arg.size() > 1 && arg[0] == L'-' && arg[1] == L'-') {
      return Usage();
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      return Usage();
    }
  }
  if (options.file.empty()) return Usage();
  // Made absolute once, so the library receives the same text that roundTrip() later compares
  // with.
  options.file = FullPath(options.file);
  if (options.dll.empty()) options.dll = FolderOfThisProgram() + L"kelpa.dll";

  HMODULE module = LoadLibraryW(options.dll.c_str());
  if (!module) {
    Line(L"LoadLibrary: " + options.dll + L" failed, error " +
         Number(static_cast<long>(GetLastError())));
    return 1;
  }
  Line(L"LoadLibrary: " + options.dll);

  CEntries entries;
  std::vector<std::string> missing = FindEntries(module, options.ansi, entries);
  // Checked before any entry is called, so an incomplete library is unloaded without having been
  // initialized.
  if (!missing.empty()) {
    std::wstring names;
    for (const std::string& m : missing) names += L" " + Wide(m.c_str());
    Line(L"GetProcAddress: missing" + names);
    FreeLibrary(module);
    return 1;
  }

  // The temporary is destroyed at the end of this statement, before FreeLibrary makes the pointers
  // in entries invalid.
  bool ok = CExport(options, entries).run();
  FreeLibrary(module);
  Line(ok ? L"export: done" : L"export: FAILED");
  return ok ? 0 : 1;
}
