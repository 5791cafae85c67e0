// CExtractWalk: what one extraction has to remember while it walks the archive, and what it does
// once the walk is over. Each entry is made by its kind: files through the copy of their data,
// directories at once with their mode and times after the walk (deepest first, since making
// anything inside a folder changes its time), FIFOs and devices at once (where the system has
// them; devices only for the superuser), hard links at once, and symbolic links after the walk
// in place of an empty placeholder file, so that no entry can be written through a link the
// archive made; a hard link to such a link is made after it, as a second name of it. Every
// fix-up after the walk keeps the identity of what the walk made and acts only where that
// identity still stands. The superuser gives every entry the owner it records (COwners).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/first_problem.h"
#include "engine/read/reading.h"
#include "engine/read/selection.h"

class CArchive;
class CCommandContext;
class CCommandOptions;
class CEntryHeader;

// Who extracted entries belong to. The superuser gives each entry its recorded owner: by user
// and group name where this system has the name (another system's numbers mean other users),
// else by number; with --numeric-owner=1 by number alone. Anyone else keeps what they make, and
// so does an entry of a format that records no owner (a single compressed file). Each name is
// looked up once.
class COwners {
public:
  COwners(const CCommandOptions& options, bool ownersRecorded);
  // The owner to give entry; null when none is given.
  const platform::Owner* of(const CEntryHeader& entry);

private:
  uint32_t idOf(std::map<std::string, std::optional<uint32_t>>& known, const std::string& name, uint32_t number,
                bool (*find)(const std::string&, uint32_t&));
  bool give_;
  bool numeric_;
  platform::Owner owner_;
  std::map<std::string, std::optional<uint32_t>> users_, groups_;
};

class CExtractWalk {
public:
  CExtractWalk(const CCommandOptions& options, CCommandContext& context, CJobMeter& meter, bool ownersRecorded)
      : options_(options), context_(context), meter_(meter), selection_(options), owners_(options, ownersRecorded) {}

  // Makes the entry read (archive's current) as its kind says, or writes its data to the output
  // when printing. False when the walk cannot go on: a skip that fails is data cut short.
  bool extract(CArchive& archive, const CEntryHeader& read);
  // After the walk (a damaged header or a cancel too): the symbolic links in place of their
  // placeholders, then the directories' modes and times.
  void finish();
  // The first problem met; the command's result once the walk is over.
  CFirstProblem& problem() { return problem_; }
  // Which entries the walk takes, and which patterns took none.
  const CSelection& selection() const { return selection_; }

private:
  struct DelayedDirectory {
    Destination destination;
    size_t depth;  // the length of its key: deeper folders have longer ones
    uint32_t permissions;
    platform::Timestamp atime, mtime;
    platform::FileIdentity identity;
    bool identityKnown;
    std::optional<platform::Owner> owner;
  };
  struct DelayedLink {
    Destination destination;
    std::string target;
    platform::Timestamp mtime;
    std::string entryName;
    platform::FileIdentity placeholder;  // what the walk put at the link's name
    bool pending;                        // false once a later entry wrote at the name
    std::optional<platform::Owner> owner;
    platform::PlaceResult placed = platform::PlaceResult::Failed;  // how the link went, after the walk
  };
  // A hard link whose target is a symbolic link of this walk, still a placeholder: made after it.
  struct DelayedHardLink {
    Destination destination;
    size_t link;  // the index of the symbolic link in links_
    std::string entryName;
    bool pending;
  };

  // Each of these passes over the entry's data first: false when that skip fails (the data
  // broke off), which ends the walk as damage.
  bool directory(CArchive& archive, const CEntryHeader& h, const Destination& d);
  bool hardLink(CArchive& archive, const CEntryHeader& h, const Destination& d);
  bool symbolicLink(CArchive& archive, const CEntryHeader& h, const Destination& d);
  bool special(CArchive& archive, const CEntryHeader& h, const Destination& d);
  void file(CArchive& archive, const CEntryHeader& h, const Destination& d);
  // After the walk: the symbolic links, then the hard links to them.
  void makeLinks();
  void makeHardLinkToLink(const DelayedHardLink& hard);
  bool skipped(CArchive& archive, const CEntryHeader& h);
  bool skipData(CArchive& archive, const CEntryHeader& h);
  // Something of the walk now stands at d: a link placeholder there is no longer the link's.
  void wrote(const Destination& d);
  void made(CopyResult result, const CEntryHeader& h, const Destination& d);
  void rememberFolders(const std::string& name, bool isFolder);
  // True when what stands at d stays as --keep-old-files, --skip-old-files or
  // --keep-newer-files ask, the entry passed over (kept old files are noted as the problem).
  bool keepsExisting(const CEntryHeader& h, const Destination& d);
  // True when the walk made the folder of key (a folder key: components each ending in '/').
  bool isFolderMade(const std::string& key) const;

  const CCommandOptions& options_;
  CCommandContext& context_;
  CJobMeter& meter_;
  CSelection selection_;
  CFirstProblem problem_;
  COwners owners_;
  std::vector<DelayedDirectory> directories_;
  std::vector<DelayedLink> links_;
  std::vector<DelayedHardLink> hardLinks_;
  std::map<std::string, size_t> linkAt_;                // destination key -> its delayed link
  std::map<std::string, size_t> hardLinkAt_;            // destination key -> its delayed hard link
  std::set<std::string> folderNames_;                   // the deepest folder of each name made
  std::string lastFolder_;                              // the folder of the last file remembered
};

// Writes the data of the entry read to the command's output ("p"), when a file argument's
// pattern matches it.
void PrintEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                const CEntryHeader& entry, const Destination& destination, CJobMeter& meter,
                CFirstProblem& problem);
