#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/listing_cache.h"
#include "platform/files/posix_files.h"

// DOS names looked up on a file system that tells case apart.
namespace tovik {

namespace files {

namespace {

bool ReadNames(int dir_fd, std::vector<std::string>* names) {
  // The held descriptor may be O_PATH, which cannot be read: its "." can.
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  while (const dirent* entry = readdir(d)) {
    names->emplace_back(entry->d_name);
  }
  closedir(d);
  return true;
}

// The names of the directory at this stamp, read and kept (with listings) when no listing of
// it is current.
bool NamesAt(int dir_fd, ListingCache* listings, const DirectoryStamp& stamp,
             std::vector<std::string>* names) {
  if (listings != nullptr && listings->Names(stamp, names)) {
    return true;
  }
  names->clear();
  if (!ReadNames(dir_fd, names)) {
    return false;
  }
  // Kept only when the directory did not change while it was read.
  DirectoryStamp after;
  if (listings != nullptr && StampOfFd(dir_fd, &after) && after == stamp) {
    listings->Keep(stamp, *names);
  }
  return true;
}

// The host path relative to base (the path itself when absolute).
bool Exists(int base, const std::string& host) {
  struct stat st;
  return fstatat(base, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FindIgnoringCaseInPath(int base, ListingCache* listings, const std::string& host_dir,
                            const std::string& component, std::string* found) {
  const int fd =
      openat(base, host_dir.empty() ? "." : host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool any = FindIgnoringCase(fd, listings, component, found);
  close(fd);
  return any;
}

}  // namespace

bool StampOfFd(int dir_fd, DirectoryStamp* stamp) {
  struct stat st;
  if (!StatFd(dir_fd, &st) || !S_ISDIR(st.st_mode)) {
    return false;
  }
  // The status-change time, which every entry added or removed moves and no one can set back.
  *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return true;
}

bool FindIgnoringCase(int dir_fd, ListingCache* listings, const std::string& component,
                      std::string* found) {
  DirectoryStamp stamp;
  if (!StampOfFd(dir_fd, &stamp)) {
    return false;
  }
  if (listings != nullptr && listings->Find(stamp, component, found)) {
    return !found->empty();
  }
  std::vector<std::string> names;
  if (!NamesAt(dir_fd, listings, stamp, &names)) {
    return false;
  }
  *found = ListingCache::Smallest(names, component);
  return !found->empty();
}

bool ListNames(int dir_fd, ListingCache* listings, std::vector<std::string>* names) {
  DirectoryStamp stamp;
  return StampOfFd(dir_fd, &stamp) && NamesAt(dir_fd, listings, stamp, names);
}

std::string JoinHost(const std::string& prefix, const std::string& component) {
  if (prefix.empty()) {
    return component;
  }
  if (prefix.back() == '/') {
    return prefix + component;
  }
  return prefix + "/" + component;
}

std::string DirectoryOfHost(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return host.substr(0, slash);
}

std::string BaseOfHost(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

DirectoryChange::DirectoryChange(int dir_fd, ListingCache* listings)
    : dir_fd_(dir_fd), listings_(listings) {
  valid_ = listings_ != nullptr && StampOfFd(dir_fd_, &before_);
}

void DirectoryChange::Done(const std::string& removed, const std::string& added) {
  DirectoryStamp after;
  if (valid_ && StampOfFd(dir_fd_, &after)) {
    listings_->NoteChange(before_, removed, added, after);
  } else if (valid_) {
    listings_->Forget(before_);
  }
}

}  // namespace files

using files::Exists;
using files::JoinHost;

std::string HostPath(const DosDirectory& base, const std::string& dos_name) {
  const int base_fd = DosDirectoryAccess::Fd(base);
  std::string rest = dos_name;
  std::string host;
  bool absolute = false;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.erase(0, 2);
    absolute = true;
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    absolute = true;
  }
  // Characters assigned rather than literals, and strings appended rather than "." + name:
  // GCC 12's -Wrestrict misreads those (a false positive, fatal with -Werror).
  if (absolute) {
    host.assign(1, '/');
  }

  bool matching = true;  // false once a component is missing: nothing below it exists
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    std::string component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty()) {
      continue;
    }
    if (matching && component != "." && component != "..") {
      if (!Exists(base_fd, JoinHost(host, component))) {
        std::string found;
        if (files::FindIgnoringCaseInPath(base_fd, files::ListingsOf(base.Session()), host,
                                          component, &found)) {
          component = found;
        } else {
          matching = false;
        }
      }
    }
    host = JoinHost(host, component);
  }
  if (host.empty() && !dos_name.empty()) {
    host.assign(1, '.');
  }
  // A name that ends in a separator names a directory, as it does to DOS.
  if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/') && host.back() != '/') {
    host += '/';
  }
  return host;
}

}  // namespace tovik
