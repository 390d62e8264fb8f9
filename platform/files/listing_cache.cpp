/*
 * Answers name lookups from directory listings held in memory, each filed under device and inode
 * and used only while its whole stamp, change time included, equals the caller's. Keep stores a
 * fresh listing, Find and Names read it, and NoteChange carries it over the program's own changes
 * without another read. Names are grouped by folded form, so Find needs one map search rather than
 * a scan.
 */
#include "platform/files/listing_cache.h"

#include "platform/base/ascii_case.h"

namespace tovik {

std::string FoldAsciiCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    c = AsciiLower(c);
  }
  return folded;
}

bool ListingCache::Find(const DirectoryStamp& stamp, const std::string& component,
                        std::string* found) const {
  const auto listing = listings_.find(KeyOf(stamp));
  if (listing == listings_.end() || !(listing->second.Stamp == stamp)) {
    return false;
  }
  const auto names = listing->second.ByFolded.find(FoldAsciiCase(component));
  // True with an empty result means the listing is current and holds no such name.
  found->clear();
  if (names != listing->second.ByFolded.end()) {
    *found = *names->second.begin();
  }
  return true;
}

bool ListingCache::Names(const DirectoryStamp& stamp, std::vector<std::string>* names) const {
  const auto listing = listings_.find(KeyOf(stamp));
  if (listing == listings_.end() || !(listing->second.Stamp == stamp)) {
    return false;
  }
  names->clear();
  for (const auto& [folded, spellings] : listing->second.ByFolded) {
    names->insert(names->end(), spellings.begin(), spellings.end());
  }
  return true;
}

void ListingCache::Keep(const DirectoryStamp& stamp, const std::vector<std::string>& names) {
  // Replacing a kept directory never evicts; a 65th directory empties the whole cache first.
  if (listings_.size() >= MAX_DIRECTORIES && listings_.count(KeyOf(stamp)) == 0) {
    listings_.clear();
  }
  Listing& listing = listings_[KeyOf(stamp)];
  listing.Stamp = stamp;
  listing.ByFolded.clear();
  for (const std::string& name : names) {
    Add(listing, name);
  }
}

void ListingCache::NoteChange(const DirectoryStamp& before, const std::string& removed,
                              const std::string& added, const DirectoryStamp& after) {
  const auto found = listings_.find(KeyOf(before));
  if (found == listings_.end()) {
    return;
  }
  // With another stamp, some other change was missed, and patching would present a stale listing
  // as current.
  if (!(found->second.Stamp == before) || KeyOf(after) != KeyOf(before)) {
    listings_.erase(found);
    return;
  }
  Listing& listing = found->second;
  // Removal comes first, so a name given as both stays listed.
  if (!removed.empty()) {
    Remove(listing, removed);
  }
  if (!added.empty()) {
    Add(listing, added);
  }
  listing.Stamp = after;
}

std::string ListingCache::Smallest(const std::vector<std::string>& names,
                                   const std::string& component) {
  const std::string folded = FoldAsciiCase(component);
  std::string smallest;
  bool any = false;
  for (const std::string& name : names) {
    // Without any, the initial empty string would sort before every name and win.
    if (FoldAsciiCase(name) == folded && (!any || name < smallest)) {
      smallest = name;
      any = true;
    }
  }
  return smallest;
}

void ListingCache::Add(Listing& listing, const std::string& name) {
  listing.ByFolded[FoldAsciiCase(name)].insert(name);
}

void ListingCache::Remove(Listing& listing, const std::string& name) {
  const auto names = listing.ByFolded.find(FoldAsciiCase(name));
  if (names == listing.ByFolded.end()) {
    return;
  }
  names->second.erase(name);
  // Find dereferences begin() of the group it finds, so no empty group may remain.
  if (names->second.empty()) {
    listing.ByFolded.erase(names);
  }
}

}  // namespace tovik
