// CCompressJob: one export through the wide entry points. It names one file, reserves an archive
// path in the temporary folder, packs the file there when the host starts the job, and deletes
// the archive when it is destroyed.
#pragma once

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>

#include "boundary/record_allocator.h"
#include "engine/front/command_entry.h"
#include "kpe.h"

namespace plugin {

// The engine entry PackFile calls: RunCommandQuietly, or a stand-in that a test puts here to see
// the command the engine would get.
using CommandEntry = int32_t (*)(const CCommandOptions& options, WindowHandle window,
                                 std::ostream& output, CCommandFailure& failure);
extern CommandEntry commandEntry;

// A UTF-16 text the job owns, or null. Allocated through the record allocator like every block
// of an export, so that tests can make any allocation fail and count what is left.
struct CTextRelease {
  void operator()(wchar_t* text) const { records::Release(text); }
};
using OwnedText = std::unique_ptr<wchar_t, CTextRelease>;

// A copy of length characters from text with a terminator added; null when memory is short.
OwnedText CopyText(const wchar_t* text, size_t length);

// The job's error texts hold at most this many characters, terminator included.
constexpr size_t kErrorTextSize = 300;

// The host's handle is the address of the job. The wide entry points reach the job through the
// ten virtual operations below, declared in the slot order the interface documents for the
// object behind a job handle, so that its table of virtual functions is laid out as documented
// for any caller that goes through it; operations added later are not virtual.
class CCompressJob final {
public:
  // A job holding the host's two values, with every text empty; null when memory is short.
  static CCompressJob* Create(DWORD hostContext, const void* hostRecord);

  // Releases the texts and deletes the archive (a missing file is no error); bit 0 of flags
  // releases the object as well.
  virtual void Destroy(unsigned flags);
  // A flat FormatOptions of 14 + 2 x path length bytes, the host's to release through
  // KPEFreeFormatOptions: 0, 2 (no memory) or 5 (the path does not fit a 16-bit record size).
  virtual LONG EncodeOptions(FormatOptions** out, WORD* outSize);
  // A 12-byte pointer-form FormatOptions with its own copy of the path: 0 or 2.
  virtual LONG DecodeOptions(FormatOptions** out);
  // Packs the file when the options asked for it: 0, 2 or -1 (see errorText).
  virtual LONG StartJob(const JobInfo* jobInfo);
  // Forgets the host's records; the archive stays until the job is destroyed. 0.
  virtual LONG EndJob();
  // The job takes no report records. 0.
  virtual LONG ProcessRecord(DWORD a, DWORD b);
  virtual WORD GetPageN();
  // The last error, empty until one was recorded; valid until the job is destroyed.
  virtual const wchar_t* GetErrorText();
  // Takes the path (a copy) and the compress flag from a pointer-form record: 0 or 2.
  virtual LONG SetOptions(const FormatOptions* record);
  // The same from a flat record of flatSize bytes: 0, 2, or 5 when the text does not end
  // inside the record.
  virtual LONG SetOptionsFlat(const FormatOptions* record);

  // Splits the path at its last backslash into folder (with the backslash) and file name.
  // False when memory is short (the error text tells which part).
  bool SplitPath();
  // The temporary folder + file name + ".tgz", which must fit MAX_PATH characters with its
  // terminator: 0, or 2 when the folder cannot be had, the path is too long or memory is short.
  LONG MakeArchivePath();
  // errorText = string id of the library, or fallback (cut to 299 characters) when it has none.
  void SetErrorText(UINT id, const wchar_t* fallback);
  // Adds a blank and detail (text in codePage: the engine speaks in the code page of its
  // command line) to errorText, cut to 299 characters. Nothing when detail is empty.
  void AppendErrorText(const std::string& detail, UINT codePage);
  // Makes the archive: 0, 2 (no memory, or a name that not even UTF-8 can spell) or -1. The
  // engine gets the create command itself, the file name with the folder as its base
  // directory; the process's current directory stays as it is. When the folder is not one,
  // errorText is "Invalid folder path!"; when the engine fails, "Error from kelpa.dll!"
  // followed by a blank and the engine's own message.
  LONG PackFile();

  const wchar_t* archivePathText() const { return archivePath.get(); }
  const wchar_t* folderText() const { return folder.get(); }
  const wchar_t* fileNameText() const { return fileName.get(); }
  const wchar_t* filePath() const { return filePathText.get(); }
  DWORD compress() const { return compressFlag; }

private:
  CCompressJob(DWORD context, const void* record) : hostContext(context), hostRecord(record) {}
  ~CCompressJob() = default;

  DWORD hostContext;
  const void* hostRecord;
  const JobInfo* jobInfo = nullptr;
  DWORD compressFlag = 0;
  OwnedText filePathText;
  OwnedText folder;
  OwnedText fileName;
  OwnedText archivePath;
  wchar_t errorText[kErrorTextSize] = {};
};

}  // namespace plugin
