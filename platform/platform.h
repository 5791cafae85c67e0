// What the archive engine needs from the operating system, in one place.
//
// The engine speaks Windows paths in 8-bit text, in the ANSI code page or in UTF-8 (see
// NamesAreUtf8 in path_text.h): both '\' and '/' separate components and '\' is the separator
// the engine inserts itself. On Windows these services are the C runtime's and the kernel's,
// called with ANSI paths unchanged and with UTF-8 paths converted to UTF-16 for the wide API. On
// POSIX every '\' becomes '/' before the path reaches the system, names compare with their case,
// and there are no double-byte lead bytes (UTF-8 never puts a '\' or '/' byte inside a
// character).
//
// Nothing in engine/ includes a system header of its own for these services; it calls these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/path_text.h"

namespace platform {

// ---- text --------------------------------------------------------------------------------------

// The spelling of this thread's names (NamesAreUtf8, CUtf8NamesScope) and its character step
// (IsLeadByte, CharacterLength) are platform/path_text.h, with the path text built on them.

// A UTF-8 text (a name from a pax header) in the ANSI code page, converted exactly; false when
// it is not UTF-8 or some character has no form there (Windows; no best-fit substitutes).
// POSIX: the bytes as they are, always true.
bool Utf8ToAnsi(const std::string& utf8, std::string& out);

// The engine path as the operating system wants it (POSIX: '\' becomes '/'; Windows: unchanged).
std::string NativePath(const std::string& enginePath);

// ---- files -------------------------------------------------------------------------------------

// Identity of a file on its volume, comparable across different names of the same file.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

// A point in time: seconds since 1970-01-01 00:00 UTC (negative before it) and the part of the
// second after them, 0 to 999999999 nanoseconds.
struct Timestamp {
  Timestamp(int64_t wholeSeconds = 0, uint32_t fraction = 0) : seconds(wholeSeconds), nanoseconds(fraction) {}
  int64_t seconds;
  uint32_t nanoseconds;
};

// What a name on disk is. Windows knows files and directories only (a link there is what it
// leads to).
enum class FileKind { regular, directory, symbolicLink, fifo, characterDevice, blockDevice, socket };

// File status with 64-bit sizes on both targets (the 32-bit _stat of Windows fails above 2 GiB).
struct FileStatus {
  uint64_t size = 0;   // 0 for a directory
  uint32_t mode = 0;   // file-type and permission bits in the POSIX encoding (040000 directory)
  uint32_t uid = 0;
  uint32_t gid = 0;
  // Whole seconds, and the part of the second after them where the file system keeps one.
  int64_t atime = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
  uint32_t atimeNanoseconds = 0;
  uint32_t mtimeNanoseconds = 0;
  uint32_t ctimeNanoseconds = 0;
  bool isDirectory = false;
  FileKind kind = FileKind::regular;
  // The names the file has on its volume (POSIX; 1 on Windows, where create follows links and
  // stores every name as a file of its own).
  uint64_t linkCount = 1;
  // The device a character or block device file stands for.
  uint32_t deviceMajor = 0;
  uint32_t deviceMinor = 0;
  // The identity, when the status call gives it for free (POSIX: device and inode). Windows
  // status has no file index; there hasIdentity stays false and GetFileIdentity must be asked.
  FileIdentity identity;
  bool hasIdentity = false;
};

// Status of the file at path, following links. False when it cannot be examined.
bool GetFileStatus(const std::string& path, FileStatus& out);

// Status of the name at path itself: a symbolic link is answered as the link (kind
// symbolicLink, its size the length of its text), never followed. Windows: GetFileStatus, since
// links are followed there.
bool GetLinkStatus(const std::string& path, FileStatus& out);

// The text of the symbolic link at path, as it was written, whatever its length. False when
// path is no link or cannot be read (always on Windows).
bool ReadSymbolicLink(const std::string& path, std::string& out);

// The stretches of a regular file open at fd that hold data, in order, when the file system
// reports holes between them (SEEK_DATA and SEEK_HOLE). size is the file's length. False when
// the file has no hole, the system cannot say, or anything fails on the way (Windows always):
// the file is then read whole. The descriptor is left at the file's start.
struct DataRun {
  uint64_t offset = 0;
  uint64_t length = 0;
};
bool DataRuns(int fd, uint64_t size, std::vector<DataRun>& out);

// Identity of the file at path. False when it cannot be had (then nothing can be compared).
bool GetFileIdentity(const std::string& path, FileIdentity& out);

// fopen with an engine path; mode as for fopen ("rb", "wb"). Null on failure. With a mode that
// writes, "-" is standard output (see "standard input and output" below).
std::FILE* OpenFile(const std::string& path, const char* mode);

// fseek and ftell with 64-bit offsets on both targets (the C runtime's long is 32-bit on
// Windows). SeekFile: origin as for fseek, false on failure; TellFile: -1 on failure.
bool SeekFile(std::FILE* file, int64_t offset, int origin);
int64_t TellFile(std::FILE* file);

// A binary read-only descriptor (the streams read it with ReadDescriptor); -1 on failure.
int OpenReadDescriptor(const std::string& path);

// A binary read-write descriptor on a file created or truncated, owner read and write
// permission; -1 on failure. "-" is a new descriptor of standard output, write-only.
int CreateWriteDescriptor(const std::string& path);

// Moves a descriptor to an absolute byte offset; false on failure.
bool SeekDescriptor(int fd, int64_t offset);

// The length of the regular file a descriptor reads; -1 for anything else (a pipe, a FIFO, a
// terminal, a device), which can only be read forward and has no length to skip or seek in.
int64_t RegularFileLength(int fd);

// The offset a descriptor stands at in its file; -1 when it has none (a pipe).
int64_t DescriptorOffset(int fd);

// Reads up to length bytes from a descriptor: the count read, 0 at the end of the file, -1 on
// failure.
int64_t ReadDescriptor(int fd, void* buffer, size_t length);

// Writes all length bytes to a descriptor; false when the system took fewer (a full disk).
bool WriteDescriptor(int fd, const void* buffer, size_t length);

// False when closing reported an error (buffered bytes that never reached the file).
bool CloseDescriptor(int fd);

// ---- standard input and output -----------------------------------------------------------------
//
// An archive named "-" is the process's standard input when it is read and its standard output
// when it is written, as every tar takes that name (a file of that name is "./-"). The opens that
// make an archive take it so here: OpenFile with a mode that writes and CreateWriteDescriptor,
// which the writing streams alone call, give a new descriptor of standard output (in binary
// mode), never a file created or truncated, so that what the process wrote there before stays,
// and closing it leaves the process's own. Reading it is the byte source's
// (engine/streams/byte_source.h), on StandardInputDescriptor; every other open takes "-" as the
// name of a file.

// True for the name that stands for standard input or output.
inline bool IsStandardStreamName(const std::string& path) { return path == "-"; }

// Standard input's descriptor, in binary mode (Windows), for reading an archive or a list of
// names from; -1 when the process has none. It stays the process's: nobody closes it.
int StandardInputDescriptor();

// True when standard output is a terminal (Windows: a console; the NUL device is none), where
// an archive's bytes would only garble the screen.
bool StandardOutputIsTerminal();

// The identity of the file standard output writes to; false when it has none that can be had
// (a pipe may still have one: it is never a file that create packs).
bool StandardOutputIdentity(FileIdentity& out);

// Creates one directory; false when it cannot (it exists, the parent is missing, ...).
bool MakeDirectory(const std::string& path);

// Removes the file at path (not a directory); false when it cannot. With UTF-8 names on Windows
// the wide call, so that a name outside the ANSI code page removes that file and no other.
bool RemoveFile(const std::string& path);

// Whether the process may write to the file or directory at path. Unknown answers true: only a
// refusal the system states (no permission) is false.
bool MayWrite(const std::string& path);

// ---- owners ------------------------------------------------------------------------------------

// The name of a user or group id on this system; false when the id has none (Windows: always).
bool UserName(uint32_t uid, std::string& out);
bool GroupName(uint32_t gid, std::string& out);
// The id of a user or group name on this system; false when there is no such name (Windows:
// always).
bool UserId(const std::string& name, uint32_t& out);
bool GroupId(const std::string& name, uint32_t& out);

// True when the process may give what it makes to any owner and make device files (POSIX: its
// effective user is root). Windows: false.
bool IsSuperuser();

// ---- extraction's writes -----------------------------------------------------------------------
//
// Extraction writes below a base directory that the user chose (the current directory when the
// base is empty). The base itself may be a link: that is the user's choice. Below it, nothing
// already on disk may decide where a byte lands:
// - no directory between the base and the entry's last component may be a symbolic link (POSIX)
//   or a reparse point (Windows: symbolic links, junctions, mount points); such an entry is
//   refused (LinkInPath);
// - the last component is never followed: whatever stands there that is not a directory (a
//   file, another name of a file elsewhere, a link) is replaced by a new file, the name and not
//   what it leads to. POSIX removes it and creates the file with O_EXCL and O_NOFOLLOW; Windows
//   creates the file beside it and renames it into its place (a rename replaces the name itself
//   on every file system, Wine's mapped Unix links included). A link to a directory there is
//   replaced on POSIX and refused on Windows (LinkInPath), where removing it by name is not safe
//   everywhere;
// - mode and times are set through the open handle of the file just written, never by name.
// POSIX walks the components with openat from a descriptor of the base, so a link planted
// during the walk is refused too; Windows checks each component by name as it goes.
//
// Further kinds of entry (directories with their own mode and times, links) belong here as
// further operations on the same walk: see WalkBelow in each implementation.

// How placing something below the base directory went.
enum class PlaceResult {
  Done,
  LinkInPath,  // a directory on the way is a link or reparse point: refused, nothing written
  Failed,      // the system refused (permission, a name too long, a directory in the way, ...)
  Changed,     // what stands there is no longer what the caller made: left as it is
  Unsupported, // the system makes no such thing here (Windows without links): what stood there stays
};

// The owner an extracted entry is given. Only the superuser gives one (IsSuperuser); where it
// cannot be given (a file system without owners), the entry keeps the one it was made with.
struct Owner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// The permission bits an extracted file gets. POSIX: the archive's bits 0777 less the process
// umask, except for the superuser, who gets the bits 07777 exactly (as GNU tar and bsdtar do),
// the sticky bit included; setuid and setgid then stay only on what was given its owner (an
// Owner in the operation that sets the bits, given successfully), since they would otherwise
// raise another user's program to the extracting one. A mode that the archive does not record
// (a single compressed file) is 0666 less the umask for everyone. Windows: the mode's
// owner-write bit, the only one with an effect there (clear makes the file read-only).
uint32_t ExtractedPermissions(uint32_t archiveMode, bool modeRecorded);

// A regular file made by extraction: created safely, filled, then given its mode and times
// through its handle. A file that is never finished keeps what was written and no mode or times.
class COutputFile {
public:
  COutputFile();
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Creates the file relative names below base (engine separators; a missing directory on the
  // way is made), replacing what stands at the last component unless it is a directory.
  // permissions: what ExtractedPermissions gave; they take effect in finish (Windows: a
  // read-only file is created read-only and written through the handle that created it).
  PlaceResult create(const std::string& base, const std::string& relative, uint32_t permissions);
  // Writes all of data; false when the file takes fewer bytes (a full disk).
  bool write(const void* data, size_t length);
  // Moves on by length bytes without writing them: a hole where the file system makes holes,
  // zeros where it does not. The file keeps the length it has reached when it is finished.
  bool skip(uint64_t length);
  // Gives the file its owner (when given), permissions and access and modification times through
  // the handle, then closes it. False when the last bytes did not reach it; an owner, mode or
  // time the file system refuses is no failure.
  bool finish(const Timestamp& atime, const Timestamp& mtime, const Owner* owner = nullptr);

private:
  struct State;
  State* state_;
};

// Makes the directory relative names below base and every directory on the way; a directory
// that exists already is fine. LinkInPath when any of them, the last included, is a link.
PlaceResult MakeDirectoryBelow(const std::string& base, const std::string& relative);

// Gives the directory relative below base (made if missing) its owner (when given),
// permissions (what ExtractedPermissions gave; Windows: none apply) and times, through a handle
// of the directory itself. Extraction does this after its walk, when no entry changes the
// directory any more. When standing is given, the directory there must still have that identity
// (the one that IdentityBelow answered when it was made); otherwise nothing is changed and the
// answer is Changed.
PlaceResult SetDirectoryAttributesBelow(const std::string& base, const std::string& relative,
                                        uint32_t permissions, const Timestamp& atime, const Timestamp& mtime,
                                        const FileIdentity* standing = nullptr, const Owner* owner = nullptr);

// Makes relative another name of what stands at target, both below base and reached by the
// same rules as COutputFile (no link on the way; at relative, what is not a directory is
// replaced, the name and not what it leads to: Windows makes the link beside it and renames it
// over). target may be anything but a directory and is never opened (a FIFO there would wait
// for a writer): a symbolic link gets a second name of the link itself, never of what it leads
// to. When expected is given, target must still have that identity (what the caller made
// there, IdentityBelow), else nothing is made and the answer is Changed. Where the file system
// cannot link, relative becomes a copy of a regular target with its mode and times. Failed when
// target is missing or a directory. Windows: a target that is a link or leads elsewhere is
// refused (Failed), also where Wine shows a link to a file as the file it leads to.
PlaceResult MakeHardLinkBelow(const std::string& base, const std::string& target, const std::string& relative,
                              const FileIdentity* expected = nullptr);

// Makes relative below base a symbolic link holding target as written (Windows: with '\' for
// '/', the directory kind when toDirectory, and unprivileged creation asked for), with the
// modification time mtime on the link itself and, when given, its owner. At relative, what is
// not a directory is replaced as COutputFile replaces it, except that where the system refuses
// to make the link, what stood there stays: Unsupported where the system makes no links here
// (Windows without the privilege, Wine), Failed where it refuses this one (a target longer than
// it takes; POSIX then removes the placeholder standing names, which would pass for the entry).
// When standing is given, the link replaces only what still has that identity (the placeholder
// that IdentityBelow described when it was made); anything else there stays, and the answer is
// Changed.
PlaceResult MakeSymbolicLinkBelow(const std::string& base, const std::string& relative, const std::string& target,
                                  bool toDirectory, const Timestamp& mtime, const FileIdentity* standing = nullptr,
                                  const Owner* owner = nullptr);

// True where extraction can make FIFOs and device files (POSIX). Windows has neither: such
// entries become empty files there.
bool MakesSpecialFiles();

// What MakeSpecialFileBelow makes.
enum class SpecialFile { fifo, characterDevice, blockDevice };

// Makes relative below base a FIFO or a device file (devices need the superuser), reached and
// replacing what stands there as COutputFile does, then gives it its owner (when given),
// permissions and times, through a handle that never opens the FIFO or the device for reading
// or writing. Failed where the system refuses (Windows always).
PlaceResult MakeSpecialFileBelow(const std::string& base, const std::string& relative, SpecialFile kind,
                                 uint32_t deviceMajor, uint32_t deviceMinor, uint32_t permissions,
                                 const Timestamp& atime, const Timestamp& mtime, const Owner* owner = nullptr);

// The identity of what stands at relative below base, reached by the same rules as COutputFile
// (no link on the way) and never followed at the last component: a link there is answered as
// the link itself (Windows: a reparse point as itself; Wine shows a link to a file as that
// file). Extraction keeps it for what it will come back to after its walk. False when nothing
// stands there or its identity cannot be had.
bool IdentityBelow(const std::string& base, const std::string& relative, FileIdentity& out);

// False for a path component that would not name a plain entry of its directory here. Windows
// refuses a drive or stream name (any ':'), the device names (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, CONIN$, CONOUT$, with or without an extension) and names of dots and blanks only
// with two dots or more (the path rules trim trailing dots and blanks). POSIX takes every
// component; ".." itself is the caller's to refuse on both.
bool IsPlainFileName(const std::string& component);

// ---- directory search --------------------------------------------------------------------------

struct DirEntry {
  std::string name;        // as the search returned it, no directory part
  bool isDirectory = false;
  bool isLink = false;     // a symbolic link (POSIX) or reparse point (Windows): not descended into
};

// A search of one directory for the names matching the last component of a pattern, where '*'
// and '?' are wildcards and "*.*" matches every name. Windows: _findfirst / _findnext, names
// compared without case, hidden and system files found like any other. POSIX: a search of our
// own over the directory, names compared with their case.
class CDirectorySearch {
public:
  CDirectorySearch();
  ~CDirectorySearch();
  CDirectorySearch(const CDirectorySearch&) = delete;
  CDirectorySearch& operator=(const CDirectorySearch&) = delete;

  // Starts the search; false when nothing matches or the directory cannot be read (failed()
  // tells which).
  bool first(const std::string& pattern, DirEntry& out);
  // True when the last first() found nothing because the directory could not be read (no
  // permission, say), not because nothing matched.
  bool failed() const;
  // The next match; false at the end.
  bool next(DirEntry& out);

private:
  struct State;
  State* state_;
};

// False for a name found on disk that an engine path cannot address: on POSIX one holding a '\\',
// which the engine takes for a separator. Every name is addressable on Windows.
bool IsEngineName(const std::string& name);

// ---- time --------------------------------------------------------------------------------------

// Local broken-down time of t; false when the C runtime cannot convert it (a negative time on
// Windows, for instance).
bool LocalTime(int64_t t, std::tm& out);

// Seconds since 1970 UTC, now.
int64_t CurrentTime();

// ---- processors --------------------------------------------------------------------------------

// The processors this process may run on (its affinity, so a process pinned to some cores
// counts those); at least 1.
int ProcessorCount();

// While it lives, threads started on this thread hold Ctrl-C (SIGINT) back: they inherit a signal
// mask in which it is blocked, so the handler of the terminal's progress line always runs on a
// thread of the command, never inside a worker's library call. The calling thread's own mask is
// as before once the scope ends; a Ctrl-C that came meanwhile is taken then. Windows: nothing.
class CWorkerSignalsScope {
public:
  CWorkerSignalsScope();
  ~CWorkerSignalsScope();
  CWorkerSignalsScope(const CWorkerSignalsScope&) = delete;
  CWorkerSignalsScope& operator=(const CWorkerSignalsScope&) = delete;

private:
  alignas(16) unsigned char saved_[128];  // the calling thread's mask (POSIX sigset_t)
  bool held_ = false;
};

}  // namespace platform
