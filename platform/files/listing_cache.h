#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Directory listings kept for looking names up ignoring ASCII case, so that a run which
// resolves many names that do not exist yet reads each directory once instead of once per
// name. The host reads directories and stamps them; this cache only decides when a listing
// it holds still answers for the directory, which is what keeps the answers the same as a
// fresh read would give.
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
  // The kept answer for dir at this stamp: *found is the smallest name in byte order equal to
  // component ignoring ASCII case, or empty when none is. False when no listing is kept for
  // dir at this stamp.
  bool Find(const std::string& dir, const DirectoryStamp& stamp, const std::string& component,
            std::string* found) const;
  // Keeps a listing read from dir when it was as stamped.
  void Keep(const std::string& dir, const DirectoryStamp& stamp,
            const std::vector<std::string>& names);
  // The program itself changed dir from stamp before to stamp after: removed (when not empty)
  // left it and added (when not empty) joined it. A kept listing that was not the one of
  // before is out of date and forgotten.
  void NoteChange(const std::string& dir, const DirectoryStamp& before, const std::string& removed,
                  const std::string& added, const DirectoryStamp& after);
  void Forget(const std::string& dir) { listings_.erase(dir); }

  // The smallest name in byte order equal to component ignoring case, from a listing.
  static std::string Smallest(const std::vector<std::string>& names, const std::string& component);

 private:
  struct Listing {
    DirectoryStamp Stamp;
    std::map<std::string, std::set<std::string>> ByFolded;  // folded name -> its spellings
  };
  static void Add(Listing& listing, const std::string& name);
  static void Remove(Listing& listing, const std::string& name);

  // A run names few directories; a bound keeps a long-lived process from growing without end.
  static constexpr std::size_t MAX_DIRECTORIES = 64;
  std::map<std::string, Listing> listings_;
};

}  // namespace tovik
