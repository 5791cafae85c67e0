// CCompressJob: one export, from the options record to the packed archive and its deletion.
#include "plugin/compress_job.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "boundary/wide_line.h"
#include "engine/front/command_entry.h"
#include "plugin/file_services.h"
#include "plugin/module_state.h"
#include "resources/resource_ids.h"

namespace plugin {

CommandEntry commandEntry = &RunCommandQuietly;

namespace {

constexpr wchar_t kArchiveSuffix[] = L".tgz";

}  // namespace

OwnedText CopyText(const wchar_t* text, size_t length) {
  OwnedText copy(static_cast<wchar_t*>(records::Allocate((length + 1) * sizeof(wchar_t))));
  if (copy) {
    if (length) std::memcpy(copy.get(), text, length * sizeof(wchar_t));
    copy.get()[length] = L'\0';
  }
  return copy;
}

CCompressJob* CCompressJob::Create(DWORD hostContext, const void* hostRecord) {
  void* block = records::Allocate(sizeof(CCompressJob));
  if (!block) return nullptr;
  return new (block) CCompressJob(hostContext, hostRecord);
}

void CCompressJob::Destroy(unsigned flags) {
  filePathText.reset();
  fileName.reset();
  folder.reset();
  if (archivePath) {
    DeletePathW(archivePath.get());
    // The shared output-file list must not keep pointing at a text that is about to go; when a
    // newer job has published its own path, that one stays.
    if (wideOutputFile.outputPath == archivePath.get()) wideOutputFile.outputPath = nullptr;
    archivePath.reset();
  }
  if (flags & 1) {
    this->~CCompressJob();
    records::Release(this);
  }
}

LONG CCompressJob::EncodeOptions(FormatOptions** out, WORD* outSize) {
  size_t length = filePathText ? std::wcslen(filePathText.get()) : 0;
  size_t size = KPE_FORMAT_OPTIONS_HEADER + (length + 1) * sizeof(wchar_t);
  if (size > 0xFFFF) return KPE_INVALID_ARGUMENT;
  auto* record = static_cast<FormatOptions*>(records::Allocate(size));
  if (!record) return KPE_NO_MEMORY;
  record->structSize = static_cast<WORD>(size);
  record->filePathOffset = KPE_FORMAT_OPTIONS_HEADER;
  record->compressFile = compressFlag;
  record->flatSize = static_cast<WORD>(size);
  auto* text = reinterpret_cast<unsigned char*>(record) + KPE_FORMAT_OPTIONS_HEADER;
  if (length) std::memcpy(text, filePathText.get(), length * sizeof(wchar_t));
  *out = record;
  *outSize = static_cast<WORD>(size);
  return KPE_OK;
}

LONG CCompressJob::DecodeOptions(FormatOptions** out) {
  *out = nullptr;
  auto* record = static_cast<FormatOptions*>(records::Allocate(sizeof(FormatOptions)));
  if (!record) return KPE_NO_MEMORY;
  record->structSize = sizeof(FormatOptions);
  record->filePath = nullptr;
  if (filePathText) {
    OwnedText copy = CopyText(filePathText.get(), std::wcslen(filePathText.get()));
    if (!copy) {
      records::Release(record);
      return KPE_NO_MEMORY;
    }
    record->filePath = copy.release();
  }
  record->compressFile = compressFlag;
  record->flatSize = 0;
  *out = record;
  return KPE_OK;
}

LONG CCompressJob::StartJob(const JobInfo* info) {
  jobInfo = info;
  if (compressFlag == 0) return KPE_OK;
  return PackFile();
}

LONG CCompressJob::EndJob() {
  jobInfo = nullptr;
  hostRecord = nullptr;
  return KPE_OK;
}

LONG CCompressJob::ProcessRecord(DWORD, DWORD) { return KPE_OK; }

WORD CCompressJob::GetPageN() { return 1; }

const wchar_t* CCompressJob::GetErrorText() { return errorText; }

LONG CCompressJob::SetOptions(const FormatOptions* record) {
  OwnedText copy;
  if (record->filePath) {
    copy = CopyText(record->filePath, std::wcslen(record->filePath));
    if (!copy) return KPE_NO_MEMORY;
  }
  filePathText = std::move(copy);
  compressFlag = record->compressFile;
  return KPE_OK;
}

LONG CCompressJob::SetOptionsFlat(const FormatOptions* record) {
  OwnedText copy;
  size_t offset = record->filePathOffset;
  if (offset != 0) {
    // The text lies inside the record, which may come from anywhere: it must end before
    // flatSize, and it need not be aligned.
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    size_t end = record->flatSize;
    size_t length = 0;
    for (;;) {
      size_t at = offset + length * sizeof(wchar_t);
      if (at + sizeof(wchar_t) > end) return KPE_INVALID_ARGUMENT;
      wchar_t c;
      std::memcpy(&c, bytes + at, sizeof(c));
      if (c == L'\0') break;
      ++length;
    }
    copy.reset(static_cast<wchar_t*>(records::Allocate((length + 1) * sizeof(wchar_t))));
    if (!copy) return KPE_NO_MEMORY;
    std::memcpy(copy.get(), bytes + offset, (length + 1) * sizeof(wchar_t));
  }
  filePathText = std::move(copy);
  compressFlag = record->compressFile;
  return KPE_OK;
}

bool CCompressJob::SplitPath() {
  const wchar_t* start = filePathText ? filePathText.get() : L"";
  const wchar_t* end = start + std::wcslen(start);
  // Step back one character at a time, the platform's way, so that no character is split.
  const wchar_t* split = start;
  for (const wchar_t* p = end; p > start;) {
    const wchar_t* previous = CharPrevW(start, p);
    if (previous >= p) break;
    if (*previous == L'\\') {
      split = p;
      break;
    }
    p = previous;
  }

  OwnedText name = CopyText(split, static_cast<size_t>(end - split));
  if (!name) {
    SetErrorText(IDS_SPLIT_PATH, L"Failed parsing the directory path to set the variables!");
    return false;
  }
  OwnedText prefix = CopyText(start, static_cast<size_t>(split - start));
  if (!prefix) {
    SetErrorText(IDS_SPLIT_PATH, L"Memory allocation failure");
    return false;
  }
  fileName = std::move(name);
  folder = std::move(prefix);
  return true;
}

LONG CCompressJob::MakeArchivePath() {
  wchar_t temp[MAX_PATH];
  DWORD reported = GetTempFolderW(temp, MAX_PATH);
  if (reported == 0 || reported >= MAX_PATH) return KPE_NO_MEMORY;
  size_t tempLength = std::wcslen(temp);
  size_t nameLength = fileName ? std::wcslen(fileName.get()) : 0;
  size_t suffixLength = sizeof(kArchiveSuffix) / sizeof(wchar_t) - 1;
  size_t length = tempLength + nameLength + suffixLength;
  // The host receives the path in a MAX_PATH world; a longer one is refused, never cut.
  if (length >= MAX_PATH) return KPE_NO_MEMORY;

  OwnedText path(static_cast<wchar_t*>(records::Allocate((length + 1) * sizeof(wchar_t))));
  if (!path) return KPE_NO_MEMORY;
  wchar_t* at = path.get();
  std::memcpy(at, temp, tempLength * sizeof(wchar_t));
  at += tempLength;
  if (nameLength) std::memcpy(at, fileName.get(), nameLength * sizeof(wchar_t));
  at += nameLength;
  std::memcpy(at, kArchiveSuffix, sizeof(kArchiveSuffix));
  archivePath = std::move(path);
  return KPE_OK;
}

void CCompressJob::SetErrorText(UINT id, const wchar_t* fallback) {
  if (LoadStringW(stringModule, id, errorText, kErrorTextSize - 1) > 0) return;
  size_t length = std::wcslen(fallback);
  if (length >= kErrorTextSize) length = kErrorTextSize - 1;
  std::memcpy(errorText, fallback, length * sizeof(wchar_t));
  errorText[length] = L'\0';
}

void CCompressJob::AppendErrorText(const std::string& detail, UINT codePage) {
  if (detail.empty()) return;
  int units = MultiByteToWideChar(codePage, 0, detail.data(), static_cast<int>(detail.size()),
                                  nullptr, 0);
  if (units <= 0) return;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, detail.data(), static_cast<int>(detail.size()), &wide[0], units);
  size_t length = std::wcslen(errorText);
  std::wstring text = std::wstring(errorText, length) + L" " + wide;
  if (text.size() > kErrorTextSize - 1) {
    text.resize(kErrorTextSize - 1);
    // Never half a surrogate pair at the cut.
    if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
  }
  std::memcpy(errorText, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

LONG CCompressJob::PackFile() {
  const wchar_t* directory = folder ? folder.get() : L"";
  if (directory[0] == L'\0' || !IsFolderW(directory)) {
    SetErrorText(IDS_INVALID_FOLDER, L"Invalid folder path!");
    return KPE_JOB_FAILED;
  }

  // The three texts in the ANSI code page whenever it spells them all exactly (the archive is
  // then what it has always been); otherwise all in UTF-8, which the command then says, so that
  // a name of any characters packs.
  const wchar_t* name = fileName ? fileName.get() : L"";
  std::vector<std::string> texts;
  bool utf8 = false;
  if (!wide_line::NarrowTexts({archivePath ? archivePath.get() : L"", directory, name}, texts,
                              utf8)) {
    return KPE_NO_MEMORY;
  }

  // Create (c) the archive, gzip-compressed tar (z), holding the file under its bare name: the
  // folder is the base its name is taken from and stored without. A path that names no file
  // has no name to put under its folder (joined, the folder would name itself): it goes alone,
  // and the engine finds nothing.
  CCommandOptions command;
  command.command = 'c';
  command.compressionType = command_type::TarGzip;
  command.utf8 = utf8;
  command.archiveName = std::move(texts[0]);
  command.fileList.push_back(FileSpec{std::move(texts[2]), name[0] ? std::move(texts[1]) : ""});
  // The host named a report: its bytes are what is exported, also where the name is a link.
  command.dereference = true;

  // A create writes no text of its own; the failure comes back as a record.
  std::ostream discarded(nullptr);
  CCommandFailure failure;
  if (commandEntry(command, nullptr, discarded, failure) != 0) {
    SetErrorText(IDS_ENGINE_ERROR, L"Error from kelpa.dll!");
    // The engine speaks in the spelling of the command's names.
    AppendErrorText(failure.message, utf8 ? CP_UTF8 : GetACP());
    return KPE_JOB_FAILED;
  }
  return KPE_OK;
}

}  // namespace plugin
