// The engine's one exception and its table of error codes and messages.
//
// Every failure of the engine's own logic is thrown as a CKelpaException carrying one of the
// codes below with one of the messages below, word for word. It is caught once, in RunTar,
// which turns it into the result of Tar and a diagnostic text. Streams never throw.
#pragma once

#include <cstdint>
#include <string>

class CKelpaException {
public:
  CKelpaException(std::string messageText, int32_t errorCode)
      : message(std::move(messageText)), code(errorCode) {}

  std::string message;
  int32_t code;
};

// Error codes. Codes compare as numbers; the names are ours.
enum : int32_t {
  ErrNoFileToArchive = 0x800D,
  ErrArchiveWrite = 0x8013,
  ErrHeaderChecksum = 0x8016,
  ErrHeaderRead = 0x8017,
  ErrArchiveOpen = 0x8018,
  ErrMissingName = 0x8019,
  ErrFileRead = 0x801A,
  ErrCommandLine = 0x801C,
  ErrCancelled = 0x8020,
  // A failure that is not one of the engine's own (memory exhaustion, a container past its
  // maximum size, anything else thrown) still must not cross Tar; it is reported with this code.
  ErrInternal = 0x8021,
  // Extract and print: an entry the command selected was passed over because its name would
  // reach outside the base (".."), or is no plain name on this system. Reported after the walk.
  ErrUnsafeName = 0x8022,
  // Extract, list and print: a file pattern the command was given matched no entry of the
  // archive. Reported after the walk, once the entries that did match are done.
  ErrNotFound = 0x8023,
  // Extract with --keep-old-files=1: a file stood where an entry goes and was kept. Reported
  // after the walk, naming the first.
  ErrFileKept = 0x8024,
  // --files-from=FILE: the list of names cannot be read. Nothing runs.
  ErrNameList = 0x8025,
  // Extract, print and list: data kelpa recognises but will not decompress: its decoder would
  // need more memory than a reader allows, or a dictionary kelpa does not have.
  ErrDataRefused = 0x8030,
};

// The messages, each with the code it goes with.
namespace msg {
// ErrNoFileToArchive
inline constexpr const char* NoFileToArchive = "There is no file to archive. ";
inline constexpr const char* CantFindFilePrefix = "can't find file [";  // + pattern + "]"
// ErrArchiveWrite
inline constexpr const char* HeaderWrite = "header write error";
inline constexpr const char* LongLinkWrite = "LongLink filename write error";
inline constexpr const char* DataWrite = "can't write to arcfile";
// Extract: an entry's file could not be created or replaced, or took fewer bytes than it was
// given; its directory could not be made; its way leads through a link on disk. + name + "]"
inline constexpr const char* FileWritePrefix = "can't write file[";
inline constexpr const char* DirectoryMakePrefix = "can't make directory[";
inline constexpr const char* LinkInPathPrefix = "can't write through a link[";
// Extract: a device file entry, which only the superuser may make; + name + "]"
inline constexpr const char* DeviceNotMadePrefix = "can't make a device file as an ordinary user[";
// ErrHeaderChecksum
inline constexpr const char* HeaderChecksum = "tar header checksum error.";
inline constexpr const char* HeaderChecksumLongLink = "tar header checksum error.(LongLink)";
// ErrHeaderRead
inline constexpr const char* HeaderRead = "can't read tar header";
inline constexpr const char* LongLinkName = "can't get filename(LongLink)";
inline constexpr const char* HeaderReadLongLink = "can't read tar header(LongLink)";
// ErrArchiveOpen
inline constexpr const char* ArchiveOpen = "can't open archive file";
// Create with compress (.Z): there is no .Z writer, and nothing is created.
inline constexpr const char* CompressNotWritten = "can't write a .Z archive: .Z archives can be read but not written";
// Create to standard output ("-") while it is a terminal: archive bytes would only garble it.
inline constexpr const char* ArchiveToTerminal = "refusing to write an archive to a terminal";
// The same for the other kinds kelpa reads but does not write.
inline constexpr const char* LzmaNotWritten = "can't write a .lzma archive: .lzma archives can be read but not written";
inline constexpr const char* LzipNotWritten = "can't write a .lz archive: .lz (lzip) archives can be read but not written";
inline constexpr const char* Lz4NotWritten = "can't write a .lz4 archive: .lz4 archives can be read but not written";
// ErrMissingName
inline constexpr const char* NoArchiveName = "Archive File is not specified.";
inline constexpr const char* NoFileSpecified = "no file to archive is specified.";
// ErrFileRead
// Create: a path found that cannot be examined, opened or read; + path + "]"
inline constexpr const char* FileReadPrefix = "can't read file[";
inline constexpr const char* FileOpen = "can't read file";
// Create: the size field holds less than 4 GiB; + path + "]"
inline constexpr const char* FileTooLargePrefix = "can't archive a file of 4 GiB or more[";
// Create, reported once the archive is finished; + path + "]"
inline constexpr const char* DirectoryReadPrefix = "can't read directory[";
inline constexpr const char* FileChangedPrefix = "file changed while being read[";
inline constexpr const char* BackslashNamePrefix =
    "can't archive a name holding a backslash, which is a separator to kelpa[";
inline constexpr const char* SocketPrefix = "can't archive a socket[";
// --dereference=1: a followed link leads to a directory the walk is inside; stored, not entered.
inline constexpr const char* DirectoryLoopPrefix = "a link leads back into a directory being archived[";
// Extract and print: an entry's data broke off or failed to decode; + entry name + "]"
inline constexpr const char* DamagedDataPrefix = "archive data damaged or cut short[";
// ErrDataRefused; + archive + ": " + what it needs and the limit + "]"
inline constexpr const char* MemoryLimitPrefix = "needs more memory to decompress than kelpa allows[";
// ErrDataRefused; + archive + "]"
inline constexpr const char* DictionaryPrefix = "needs a zstd dictionary, which kelpa does not have[";
// ErrCommandLine
inline constexpr const char* SplitError = "commandline split error";
inline constexpr const char* InvalidArguments = "Invalid Arguments";
inline constexpr const char* FNoName = "'f' follow no directory name";
inline constexpr const char* ONoName = "'o' follow no directory name";
inline constexpr const char* NoCommand = "Command not specified.";
// A long option the engine does not know, where unknown names are refused (the tool's words);
// + "--NAME" + "'"
inline constexpr const char* UnknownOptionPrefix = "unknown option '";
// A known long option written without '=' there; + "--NAME' wants a value: --NAME=VALUE"
inline constexpr const char* OptionValuePrefix = "option '";
// ErrUnsafeName; + entry name + "]"
inline constexpr const char* UnsafeNamePrefix = "refused an unsafe name[";
// ErrNotFound; + pattern, one line for each pattern that matched nothing
inline constexpr const char* NotFoundPrefix = "not found in archive: ";
// ErrFileKept; + entry name + "]"
inline constexpr const char* FileKeptPrefix = "kept the existing file[";
// ErrNameList; + the list's path + "]"
inline constexpr const char* NameListPrefix = "can't read the list of names[";
// ErrCancelled
inline constexpr const char* Cancelled = "Cancel button was pushed.";
// ErrInternal
inline constexpr const char* OutOfMemory = "not enough memory";
inline constexpr const char* InternalError = "internal error";  // + ": " + what() when known
// The worker thread ended without finishing the command (nothing was caught that could say why).
inline constexpr const char* ThreadEndedEarly = "internal error: the command's thread ended early";
}  // namespace msg
