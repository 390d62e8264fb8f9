#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Directory listings kept for looking names up ignoring ASCII case, so that a run which
// resolves many names that do not exist yet reads each directory once instead of once per
// name. A listing is kept for a directory itself (its device and inode, as held), never for
// a path that may name another directory later. The host reads directories and stamps them;
// this cache only decides when a listing it holds still answers for the directory, which is
// what keeps the answers the same as a fresh read would give.
namespace tovik {

// What identifies a directory's state: the directory itself and the time of its last change.
struct DirectoryStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ChangedSeconds = 0;
  int64_t ChangedNanoseconds = 0;

  bool operator==(const DirectoryStamp&) const = default;
};

// Equal ignoring ASCII case, the way DOS compares names.
std::string FoldAsciiCase(const std::string& name);

class ListingCache {
 public:
  // The kept answer for the directory at this stamp: *found is the smallest name in byte order
  // equal to component ignoring ASCII case, or empty when none is. False when no listing is
  // kept for the directory at this stamp.
  bool Find(const DirectoryStamp& stamp, const std::string& component, std::string* found) const;
  // Every name of the kept listing of the directory at this stamp; false when none is kept.
  bool Names(const DirectoryStamp& stamp, std::vector<std::string>* names) const;
  // Keeps a listing read from the directory when it was as stamped.
  void Keep(const DirectoryStamp& stamp, const std::vector<std::string>& names);
  // The program itself changed the directory from stamp before to stamp after (the same
  // directory): removed (when not empty) left it and added (when not empty) joined it. A kept
  // listing that was not the one of before is out of date and forgotten.
  void NoteChange(const DirectoryStamp& before, const std::string& removed,
                  const std::string& added, const DirectoryStamp& after);
  void Forget(const DirectoryStamp& stamp) { listings_.erase(KeyOf(stamp)); }

  // The smallest name in byte order equal to component ignoring case, from a listing.
  static std::string Smallest(const std::vector<std::string>& names, const std::string& component);

 private:
  struct Listing {
    DirectoryStamp Stamp;
    std::map<std::string, std::set<std::string>> ByFolded;  // folded name -> its spellings
  };
  using Key = std::pair<uint64_t, uint64_t>;  // the directory's device and inode
  static Key KeyOf(const DirectoryStamp& stamp) { return {stamp.Device, stamp.Inode}; }
  static void Add(Listing& listing, const std::string& name);
  static void Remove(Listing& listing, const std::string& name);

  // A run names few directories; a bound keeps a long-lived process from growing without end.
  static constexpr std::size_t MAX_DIRECTORIES = 64;
  std::map<Key, Listing> listings_;
};

}  // namespace tovik
