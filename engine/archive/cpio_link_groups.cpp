// The cpio hard-link groups.
#include "engine/archive/cpio_link_groups.h"

#include <algorithm>

namespace {

// What the resolver keeps at most: names held back, and groups whose names have not all been
// seen. Real archives keep a handful of each at a time (a group closes with its last name); an
// archive that claims more gets its names handed out as they stand, as plain files.
constexpr size_t MaxHeld = 64 * 1024;
constexpr size_t MaxGroups = 64 * 1024;

}  // namespace

CEntryHeader CCpioLinkGroups::linkTo(CEntryHeader entry, const std::string& holder) const {
  entry.kind = EntryKind::hardLink;
  entry.linkTarget = holder;
  entry.size = 0;
  entry.dataChecksum.reset();
  return entry;
}

bool CCpioLinkGroups::take(CEntryHeader& entry, const FileKey& key, uint32_t links) {
  auto found = groups_.find(key);
  if (found == groups_.end()) {
    if (groups_.size() >= MaxGroups) return true;
    found = groups_.emplace(key, Group()).first;
  }
  Group& group = found->second;
  ++group.seen;
  bool now = true;
  if (!group.holder.empty()) {
    // A later name with data of its own keeps it rather than lose it to the link.
    if (entry.size == 0) entry = linkTo(entry, group.holder);
  } else if (entry.size == 0 && heldCount_ < MaxHeld) {
    group.held.push_back(Held{entry, order_++});
    ++heldCount_;
    now = false;
  } else if (entry.size != 0) {
    group.holder = entry.name;
    for (Held& h : group.held) due_.push_back(linkTo(std::move(h.entry), group.holder));
    heldCount_ -= group.held.size();
    group.held.clear();
  }
  // Every name of the file seen and none held: the group is done.
  if (group.seen >= links && group.held.empty()) groups_.erase(found);
  return now;
}

bool CCpioLinkGroups::nextDue(CEntryHeader& out) {
  if (due_.empty()) return false;
  out = std::move(due_.front());
  due_.pop_front();
  return true;
}

void CCpioLinkGroups::end() {
  std::vector<Held> rest;
  for (auto& [key, group] : groups_) {
    if (group.held.empty()) continue;
    const std::string holder = group.held.front().entry.name;
    for (size_t i = 0; i < group.held.size(); ++i) {
      Held h = std::move(group.held[i]);
      if (i > 0) h.entry = linkTo(std::move(h.entry), holder);
      rest.push_back(std::move(h));
    }
  }
  groups_.clear();
  heldCount_ = 0;
  std::sort(rest.begin(), rest.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
  for (Held& h : rest) due_.push_back(std::move(h.entry));
}
