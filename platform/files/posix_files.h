#pragma once
#include <string>

#include "platform/files/dos_files.h"
#include "platform/files/listing_cache.h"

// What the POSIX twins of the file layer share: host paths taken apart, the listings kept of
// directories, a handle as the descriptor it is.
namespace tovik::files {

inline int Fd(const HostHandle& handle) { return static_cast<int>(handle.Value); }

// prefix/component; component alone for an empty prefix.
std::string JoinHost(const std::string& prefix, const std::string& component);
// The directory a host path names its entry in: "." for a bare name, "/" for one at the root.
std::string DirectoryOfHost(const std::string& host);
// The last component of a host path.
std::string BaseOfHost(const std::string& host);
// The entry of host_dir called name: the exact name, else one that matches it ignoring ASCII
// case, else the name as given (also when the directory cannot be listed).
std::string EntryOfHost(const std::string& host_dir, const std::string& name);
// Whether the path names a directory, past links.
bool IsHostDirectory(const std::string& host);

// The program's own change to a directory (entries removed or added by name), made between
// the two stamps, keeps the directory's listing up to date without reading it again.
class DirectoryChange {
 public:
  explicit DirectoryChange(std::string dir);
  void Done(const std::string& removed, const std::string& added);

 private:
  std::string dir_;
  DirectoryStamp before_;
  bool valid_ = false;
};

}  // namespace tovik::files
