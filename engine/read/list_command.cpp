// The list command ("l", and "t"): the heading, then one line "name<TAB>size" per entry the file
// patterns select (every entry when the command names none); with v, tar's long line instead
// and no heading.
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/archive/archive.h"
#include "engine/common/command_options.h"
#include "engine/common/first_problem.h"
#include "engine/common/kelpa_exception.h"
#include "engine/read/read_commands.h"
#include "engine/read/reading.h"
#include "engine/read/selection.h"
#include "platform/platform.h"

namespace {

// The size a line shows. A single compressed file that records no size has always been listed
// with the 32-bit all-ones value, and scripts that read the list know it so.
std::string ListedSize(const CEntryHeader& entry) {
  return entry.sizeRecorded ? std::to_string(entry.contentSize()) : std::string("4294967295");
}

char TypeLetter(EntryKind kind) {
  switch (kind) {
    case EntryKind::regular: return '-';
    case EntryKind::directory: return 'd';
    case EntryKind::symbolicLink: return 'l';
    case EntryKind::hardLink: return 'h';
    case EntryKind::fifo: return 'p';
    case EntryKind::characterDevice: return 'c';
    case EntryKind::blockDevice: return 'b';
  }
  return '-';
}

// "drwxr-xr-x": the kind, then read, write and execute for owner, group and others, with
// setuid, setgid and sticky shown in the execute places (s, t; S, T where execute is off).
std::string ModeText(const CEntryHeader& entry) {
  const uint32_t m = entry.mode;
  std::string text(1, TypeLetter(entry.kind));
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (m & (0400u >> bit)) ? letters[bit] : '-';
  auto special = [&](size_t at, uint32_t flag, char on) {
    if (!(m & flag)) return;
    text[at] = text[at] == '-' ? static_cast<char>(on - 'a' + 'A') : on;
  };
  special(3, 04000, 's');
  special(6, 02000, 's');
  special(9, 01000, 't');
  return text;
}

// What the size column shows: a device's numbers, nothing for what holds no data, else the size.
std::string SizeColumn(const CEntryHeader& entry) {
  switch (entry.kind) {
    case EntryKind::characterDevice:
    case EntryKind::blockDevice:
      return std::to_string(entry.devMajor) + "," + std::to_string(entry.devMinor);
    case EntryKind::directory:
    case EntryKind::symbolicLink:
    case EntryKind::hardLink:
      return "0";
    default:
      return ListedSize(entry);
  }
}

// The local time "YYYY-MM-DD HH:MM", or the seconds as they are when the system cannot convert
// them.
std::string TimeColumn(const CEntryHeader& entry) {
  const int64_t t = entry.mtime ? entry.mtime->seconds : 0;
  std::tm local{};
  if (!platform::LocalTime(t, local)) return std::to_string(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

// The long line of tar's verbose list: "-rw-r--r-- user/group   size YYYY-MM-DD HH:MM name",
// with " -> target" or " link to target" for links. The owner and size share a column that
// starts 19 wide and widens, for the rest of the list, to the widest seen, as tar's does.
class CLongLines {
public:
  explicit CLongLines(const CCommandContext& context) : context_(context) {}

  std::string line(const CEntryHeader& entry) {
    const std::string owner = entry.userName.empty() ? std::to_string(entry.uid) : entry.userName;
    const std::string group = entry.groupName.empty() ? std::to_string(entry.gid) : entry.groupName;
    const std::string size = SizeColumn(entry);
    const size_t used = owner.size() + 1 + group.size() + 1 + size.size();
    if (used > width_) width_ = used;
    std::string text = ModeText(entry) + " " + owner + "/" + group + " ";
    text.append(width_ - used, ' ');
    text += size + " " + TimeColumn(entry) + " " + ShownEntryName(context_, entry.name);
    if (entry.kind == EntryKind::symbolicLink) text += " -> " + ShownEntryName(context_, entry.linkTarget);
    if (entry.kind == EntryKind::hardLink) text += " link to " + ShownEntryName(context_, entry.linkTarget);
    return text + "\n";
  }

private:
  const CCommandContext& context_;
  size_t width_ = 19;
};

}  // namespace

void ListArchive(const CCommandOptions& options, CCommandContext& context) {
  CArchive archive;
  OpenForReading(archive, options.archiveName);
  if (!options.verbose) context.output << "filename\tfilesize\n";
  CSelection selection(options);
  // Options a caller filled with no file arguments at all list everything, as list always has.
  const bool everyEntry = options.fileList.empty();
  CLongLines longLines(context);
  CEntryHeader entry;
  // Damage fails the list as it fails an extract, once what was read is printed: an entry
  // whose data is cut short, or a stream that tells of damage only when it closes.
  while (archive.readHeader(entry)) {
    if ((everyEntry || selection.select(entry.name) >= 0) && !selection.excluded(entry.name)) {
      std::string line;
      if (options.verbose) {
        line = longLines.line(entry);
      } else {
        line = ShownEntryName(context, entry.name);
        line += '\t';
        line += ListedSize(entry);
        line += '\n';
      }
      context.output.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    if (!archive.skipData()) {
      throw CKelpaException(msg::DamagedDataPrefix + entry.name + "]", ErrFileRead);
    }
  }
  CFirstProblem problem;
  CloseAfterWalk(archive, problem, entry.name, options.archiveName, true);
  problem.throwIfSet();
  selection.throwIfUnmatched(context);
}
