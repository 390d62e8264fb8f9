#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files/dos_directory.h"
#include "platform/files/dos_files.h"
#include "platform/files/listing_cache.h"

// What the POSIX twins of the file layer share: held directories as the descriptors they are,
// walks to an entry, the listings kept of directories, host paths taken apart.
namespace tovik {

// Makes and takes apart held directories for the POSIX twins.
struct DosDirectoryAccess {
  static int Fd(const DosDirectory& dir) { return static_cast<int>(dir.handle_); }
  // A held directory of the descriptor; owned: closed with it.
  static DosDirectory Make(int fd, bool owned, std::string name, FileSteps* steps);
  // A directory that is the same one, lent: valid while dir is.
  static DosDirectory Lend(const DosDirectory& dir);
  // A lent directory made one of its own (a descriptor of its own), so that it stays the same
  // directory whatever happens to the one it was lent from or to the process's current one.
  static bool Own(DosDirectory* dir);
  // Its host path as walked from the process's current directory ("" for that directory).
  static const std::string& Origin(const DosDirectory& dir) { return dir.origin_; }
  static void SetOrigin(DosDirectory* dir, std::string origin) { dir->origin_ = std::move(origin); }
  static void SetSession(DosDirectory* dir, FileSession* session) { dir->session_ = session; }
};

namespace files {

inline int Fd(const HostHandle& handle) { return static_cast<int>(handle.Value); }

// A walk's entry with what the POSIX twins need besides: the status of what exists there (of
// the entry itself, never of a link), and where it is as a host path, for reports.
struct WalkedEntry {
  DosEntry Entry;
  struct stat Status {};
  std::string HostPath;
  // The status of the directory the entry is in, when the walk took it (it did for every
  // directory it opened; not for the base it was lent).
  struct stat DirectoryStatus {};
  bool HaveDirectoryStatus = false;
};

// WalkToEntry with the POSIX details; err names dos_name with the operation given.
bool Walk(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
          const char* operation, WalkedEntry* walked, DosError* err);

// Whether the directory entry still is what the walk judged: the same file, or still missing.
bool SameAsWalked(const WalkedEntry& walked, const struct stat& now);

// fstat of a descriptor, an O_PATH one or AT_FDCWD (the current directory) as well.
inline bool StatFd(int fd, struct stat* st) { return fstatat(fd, "", st, AT_EMPTY_PATH) == 0; }

// The identity and state of a held directory.
bool StampOfFd(int dir_fd, DirectoryStamp* stamp);

// The entry of the directory whose name equals component ignoring ASCII case: the smallest in
// byte order when several do, from the directory's kept listing when it is still current.
// False when none does or the directory cannot be listed.
// listings: the run's (files::ListingsOf), or nullptr to read the directory afresh.
bool FindIgnoringCase(int dir_fd, ListingCache* listings, const std::string& component,
                      std::string* found);
// The names the directory holds, from its kept listing when it is still current.
bool ListNames(int dir_fd, ListingCache* listings, std::vector<std::string>* names);

// The program's own change to a held directory (entries removed or added by name), made
// between the two stamps, keeps the directory's listing up to date without reading it again.
class DirectoryChange {
 public:
  DirectoryChange(int dir_fd, ListingCache* listings);
  void Done(const std::string& removed, const std::string& added);

 private:
  int dir_fd_;
  ListingCache* listings_;
  DirectoryStamp before_;
  bool valid_ = false;
};

// prefix/component; component alone for an empty prefix.
std::string JoinHost(const std::string& prefix, const std::string& component);
// The directory a host path names its entry in: "." for a bare name, "/" for one at the root.
std::string DirectoryOfHost(const std::string& host);
// The last component of a host path.
std::string BaseOfHost(const std::string& host);

// A name for a temporary of the target, in its directory: hidden, the target's name, our mark
// (TEMPORARY_MARK), six random letters or digits.
std::string TemporaryNameFor(const std::string& target);

// The path a signal handler removes the named temporary name of directory dir by (walked_dir:
// the directory's host path from the process's current directory).
std::string SignalPathOf(int dir, const std::string& name, const std::string& walked_dir);

}  // namespace files
}  // namespace tovik
