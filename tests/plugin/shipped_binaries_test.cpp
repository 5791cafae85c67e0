// kelpa.dll and kelpa.exe as files: what a stock Windows needs to load them (the DLLs their
// import tables name) and what they carry (no debug sections). Read from the PE files
// themselves, the way the loader reads them, not from the toolchain's view of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "plugin_test_support.h"

using namespace plugintest;

namespace {

// The DLLs every Windows carries from Windows 95 and NT 4 on. The loader looks for any other in
// the program's folder and on the path, where a stock Windows has none.
const std::set<std::string> kSystemDlls = {
    "kernel32.dll", "user32.dll", "gdi32.dll",  "advapi32.dll", "msvcrt.dll",
    "shell32.dll",  "ole32.dll",  "comctl32.dll", "version.dll",
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One PE image as its file holds it. Every read is checked against the file's size: a damaged
// file fails the test instead of crashing it.
class CPeFile {
public:
  explicit CPeFile(const std::wstring& path) {
    if (!ReadBytes(path, bytes)) {
      error = "cannot read " + Narrow(path);
      return;
    }
    auto dos = At<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) {
      Fail("no DOS header");
      return;
    }
    auto nt = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      Fail("no 32-bit PE header");
      return;
    }
    headers = *nt;
    size_t sectionsAt = static_cast<size_t>(dos->e_lfanew) +
                        offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                        nt->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      auto section = At<IMAGE_SECTION_HEADER>(sectionsAt + i * sizeof(IMAGE_SECTION_HEADER));
      if (!section) {
        Fail("section table cut short");
        return;
      }
      sections.push_back(*section);
    }
  }

  bool ok() const { return error.empty(); }
  std::string error;
  size_t size() const { return bytes.size(); }

  // The DLLs named by the import table and the delay-load table.
  std::vector<std::string> ImportedDlls() {
    std::vector<std::string> names = LoadedWithIt();
    const IMAGE_DATA_DIRECTORY& delayed = Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    for (DWORD at = delayed.VirtualAddress; delayed.VirtualAddress; at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
      auto d = AtRva<IMAGE_DELAYLOAD_DESCRIPTOR>(at);
      if (!d) {
        Fail("delay-load table cut short");
        break;
      }
      if (d->DllNameRVA == 0) break;
      // Old descriptors hold addresses, not RVAs.
      DWORD name = d->Attributes.RvaBased ? d->DllNameRVA : d->DllNameRVA - headers.OptionalHeader.ImageBase;
      names.push_back(TextAtRva(name));
    }
    return names;
  }

  // The DLLs of the import table alone: those the loader maps with the file.
  std::vector<std::string> LoadedWithIt() {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& imports = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (DWORD at = imports.VirtualAddress; imports.VirtualAddress; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      auto d = AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
      if (!d) {
        Fail("import table cut short");
        break;
      }
      if (d->Name == 0 && d->FirstThunk == 0) break;
      names.push_back(TextAtRva(d->Name));
    }
    return names;
  }

  // Section names, long ones ("/N") looked up in the COFF string table.
  std::vector<std::string> SectionNames() {
    std::vector<std::string> names;
    for (const IMAGE_SECTION_HEADER& s : sections) {
      std::string name(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
      if (!name.empty() && name[0] == '/') {
        size_t strings = headers.FileHeader.PointerToSymbolTable +
                         static_cast<size_t>(headers.FileHeader.NumberOfSymbols) * 18;
        name = TextAt(strings + std::strtoul(name.c_str() + 1, nullptr, 10));
      }
      names.push_back(name);
    }
    return names;
  }

private:
  void Fail(const std::string& why) {
    if (error.empty()) error = why;
  }

  template <typename T>
  const T* At(size_t offset) const {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes.data() + offset);
  }

  bool FileOffset(DWORD rva, size_t& offset) const {
    for (const IMAGE_SECTION_HEADER& s : sections) {
      DWORD extent = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < extent) {
        offset = s.PointerToRawData + (rva - s.VirtualAddress);
        return true;
      }
    }
    return false;
  }

  template <typename T>
  const T* AtRva(DWORD rva) const {
    size_t offset = 0;
    return FileOffset(rva, offset) ? At<T>(offset) : nullptr;
  }

  std::string TextAt(size_t offset) {
    if (offset >= bytes.size()) {
      Fail("a name lies outside the file");
      return std::string();
    }
    size_t end = bytes.find('\0', offset);
    if (end == std::string::npos) end = bytes.size();
    return bytes.substr(offset, end - offset);
  }

  std::string TextAtRva(DWORD rva) {
    size_t offset = 0;
    if (!FileOffset(rva, offset)) {
      Fail("a name lies outside every section");
      return std::string();
    }
    return TextAt(offset);
  }

  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    static const IMAGE_DATA_DIRECTORY none{};
    return static_cast<DWORD>(index) < headers.OptionalHeader.NumberOfRvaAndSizes
               ? headers.OptionalHeader.DataDirectory[index]
               : none;
  }

  std::string bytes;
  IMAGE_NT_HEADERS32 headers{};
  std::vector<IMAGE_SECTION_HEADER> sections;
};

const wchar_t* const kShipped[] = {L"kelpa.dll", L"kelpa.exe"};

TEST(ShippedBinaries, ImportOnlySystemDlls) {
  for (const wchar_t* file : kShipped) {
    SCOPED_TRACE(Narrow(file));
    CPeFile pe(ProgramFolder() + file);
    ASSERT_TRUE(pe.ok()) << pe.error;
    std::vector<std::string> dlls = pe.ImportedDlls();
    ASSERT_TRUE(pe.ok()) << pe.error;
    // kernel32 at the least: an empty list would mean the table was not found.
    EXPECT_TRUE(std::count(dlls.begin(), dlls.end(), "KERNEL32.dll")) << "kernel32.dll not imported";
    for (const std::string& dll : dlls)
      EXPECT_TRUE(kSystemDlls.count(Lower(dll))) << "imports " << dll << ", which Windows does not carry";
  }
}

// The window libraries are mapped by the first window or dialog, not with the file: a command
// on a console never pays for them (under Wine user32's start is most of a small command's).
// kelpa.dll maps user32 for its string table's texts (its host is a window program), never
// comctl32, which only the dialog needs.
TEST(ShippedBinaries, MapTheWindowLibrariesOnlyWhenAWindowNeedsThem) {
  const struct {
    const wchar_t* file;
    std::set<std::string> late;
  } cases[] = {{L"kelpa.exe", {"user32.dll", "comctl32.dll"}}, {L"kelpa.dll", {"comctl32.dll"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.file));
    CPeFile pe(ProgramFolder() + c.file);
    ASSERT_TRUE(pe.ok()) << pe.error;
    std::vector<std::string> dlls = pe.LoadedWithIt();
    ASSERT_TRUE(pe.ok()) << pe.error;
    ASSERT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) EXPECT_FALSE(c.late.count(Lower(dll))) << "imports " << dll;
  }
}

TEST(ShippedBinaries, CarryNoDebugSectionsAndNameTheirDebugFile) {
  for (const wchar_t* file : kShipped) {
    SCOPED_TRACE(Narrow(file));
    CPeFile pe(ProgramFolder() + file);
    ASSERT_TRUE(pe.ok()) << pe.error;
    std::vector<std::string> names = pe.SectionNames();
    ASSERT_TRUE(pe.ok()) << pe.error;
    for (const std::string& name : names) {
      EXPECT_NE(name.rfind(".debug", 0), 0u) << "debug section " << name;
      EXPECT_NE(name.rfind(".zdebug", 0), 0u) << "debug section " << name;
    }
    EXPECT_TRUE(std::count(names.begin(), names.end(), ".gnu_debuglink")) << "no .gnu_debuglink";
    EXPECT_TRUE(FileExists(ProgramFolder() + file + L".debug")) << "no debug file beside it";
  }
  // A host maps the DLL into its own 32-bit address space. The codecs linked in take most of
  // it after the runtime: zstd about 515 KiB (its compressor at every level with the worker
  // pool, and its decoder), liblzma 145 KiB, liblz4 125 KiB, libbz2 60 KiB.
  CPeFile dll(ProgramFolder() + L"kelpa.dll");
  EXPECT_LT(dll.size(), 3u << 20) << "kelpa.dll is " << dll.size() << " bytes";
}

}  // namespace
