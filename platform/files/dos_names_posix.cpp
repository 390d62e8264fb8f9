#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/files/dos_files.h"
#include "platform/files/listing_cache.h"
#include "platform/files/posix_files.h"

// DOS names looked up on a file system that tells case apart.
namespace tovik {

namespace files {

namespace {

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

// Listings of the directories searched ignoring case, so that a run resolving many names
// that do not exist yet reads each directory once rather than once per name.
ListingCache listings;

bool StampOf(const std::string& dir, DirectoryStamp* stamp) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  // The status-change time, which every entry added or removed moves and no one can set back.
  *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return true;
}

bool ReadNames(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    return false;
  }
  while (const dirent* entry = readdir(d)) {
    names->emplace_back(entry->d_name);
  }
  closedir(d);
  return true;
}

// The entry of dir whose name equals component ignoring ASCII case; the smallest such name
// when several match, so the choice does not depend on the directory's order.
bool FindIgnoringCase(const std::string& host_dir, const std::string& component,
                      std::string* found) {
  const std::string dir = host_dir.empty() ? "." : host_dir;
  DirectoryStamp stamp;
  if (!StampOf(dir, &stamp)) {
    return false;
  }
  if (listings.Find(dir, stamp, component, found)) {
    return !found->empty();
  }
  std::vector<std::string> names;
  if (!ReadNames(dir, &names)) {
    return false;
  }
  // Kept only when the directory did not change while it was read.
  DirectoryStamp after;
  if (StampOf(dir, &after) && after == stamp) {
    listings.Keep(dir, stamp, names);
  }
  *found = ListingCache::Smallest(names, component);
  return !found->empty();
}

}  // namespace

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

bool IsHostDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string EntryOfHost(const std::string& host_dir, const std::string& name) {
  std::string exact = JoinHost(host_dir, name);
  std::string found;
  if (Exists(exact) || !FindIgnoringCase(host_dir, name, &found)) {
    return exact;
  }
  return JoinHost(host_dir, found);
}

DirectoryChange::DirectoryChange(std::string dir) : dir_(std::move(dir)) {
  valid_ = StampOf(dir_, &before_);
}

void DirectoryChange::Done(const std::string& removed, const std::string& added) {
  DirectoryStamp after;
  if (valid_ && StampOf(dir_, &after)) {
    listings.NoteChange(dir_, before_, removed, added, after);
  } else {
    listings.Forget(dir_);
  }
}

}  // namespace files

using files::Exists;
using files::FindIgnoringCase;
using files::JoinHost;

std::string HostPath(const std::string& dos_name) {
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
      if (!Exists(JoinHost(host, component))) {
        std::string found;
        if (FindIgnoringCase(host, component, &found)) {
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

bool FileExists(const std::string& dos_name) {
  struct stat st;
  return stat(HostPath(dos_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ChangeDirectory(const std::string& dos_name, DosError* err) {
  if (chdir(HostPath(dos_name).c_str()) != 0) {
    return FailWithCode(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  return true;
}

bool SameFile(const std::string& dos_name_a, const std::string& dos_name_b) {
  struct stat a;
  struct stat b;
  if (stat(HostPath(dos_name_a).c_str(), &a) != 0) {
    return false;
  }
  if (stat(HostPath(dos_name_b).c_str(), &b) != 0) {
    return false;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace tovik
