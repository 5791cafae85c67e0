// CCpioLinkGroups: the names of one hard-linked file in a cpio archive, made into one regular
// entry and hard links to it. cpio writes every name of such a file as an entry of its own with
// the file's device, inode and link count, and puts the data with one of them: the last name in
// the "new" formats as GNU cpio and bsdtar write them, the first in older writers. The names
// before the data are held back (they have no data, so the archive's place does not move) until
// the name with the data has gone out; then they follow as hard links to it. Names after it are
// hard links at once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

#include "engine/archive/entry_header.h"

class CCpioLinkGroups {
public:
  // The file a name belongs to: device major and minor, inode.
  using FileKey = std::tuple<uint32_t, uint32_t, uint32_t>;

  // Takes entry, a regular file that the archive says has links names. True when entry goes out
  // now (as it came, or as a hard link to the group's name with the data); false when it is held
  // back until the data arrives.
  bool take(CEntryHeader& entry, const FileKey& key, uint32_t links);
  // The next held name that is due now, as a hard link; false when none is.
  bool nextDue(CEntryHeader& out);
  // The archive has ended: what is still held goes out, each group's first name as the (empty)
  // file and the others as hard links to it, in the order the archive listed them.
  void end();

private:
  struct Held {
    CEntryHeader entry;
    uint64_t order;
  };
  struct Group {
    std::string holder;  // the name that went out with the data; empty until then
    std::vector<Held> held;
    uint32_t seen = 0;
  };

  CEntryHeader linkTo(CEntryHeader entry, const std::string& holder) const;

  std::map<FileKey, Group> groups_;
  std::deque<CEntryHeader> due_;
  uint64_t order_ = 0;
  size_t heldCount_ = 0;
};
