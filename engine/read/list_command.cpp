// The list command ("l", and "t"): the heading, then one line "name<TAB>size" per entry.
#include <string>

#include "engine/archive/archive.h"
#include "engine/common/command_options.h"
#include "engine/common/first_problem.h"
#include "engine/common/kelpa_exception.h"
#include "engine/read/read_commands.h"
#include "engine/read/reading.h"

namespace {

// The size a line shows. A single compressed file that records no size has always been listed
// with the 32-bit all-ones value, and scripts that read the list know it so.
std::string ListedSize(const CEntryHeader& entry) {
  return entry.sizeRecorded ? std::to_string(entry.contentSize()) : std::string("4294967295");
}

}  // namespace

void ListArchive(const CCommandOptions& options, CCommandContext& context) {
  CArchive archive;
  OpenForReading(archive, options.archiveName);
  context.output << "filename\tfilesize\n";
  CEntryHeader entry;
  // Damage fails the list as it fails an extract, once what was read is printed: an entry
  // whose data is cut short, or a stream that tells of damage only when it closes.
  while (archive.readHeader(entry)) {
    std::string line = entry.name;
    line += '\t';
    line += ListedSize(entry);
    line += '\n';
    context.output.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!archive.skipData()) {
      throw CKelpaException(msg::DamagedDataPrefix + entry.name + "]", ErrFileRead);
    }
  }
  CFirstProblem problem;
  CloseAfterWalk(archive, problem, entry.name, options.archiveName, true);
  problem.throwIfSet();
}
