#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"

// The replacements' temporaries on a POSIX host: their names, and the clean-up of those a run
// killed on the way left behind.
namespace tovik {

namespace {

std::string RandomSuffix() {
  static constexpr char LETTERS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const auto mix = static_cast<unsigned long>(time(nullptr)) * 2654435761u ^
                     static_cast<unsigned long>(getpid()) << 8 ^ ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
  }
  std::string suffix;
  for (const unsigned char b : bytes) {
    suffix += LETTERS[b % (sizeof LETTERS - 1)];
  }
  return suffix;
}

}  // namespace

namespace files {

// A name for a temporary of the target: hidden, the target's name, our mark, six letters or
// digits.
std::string TemporaryNameFor(const std::string& target) {
  std::string name(1, '.');
  name += target;
  name += TEMPORARY_MARK;
  name += RandomSuffix();
  return name;
}

// The path the signal handler removes a named temporary by: through the held directory's
// descriptor where /proc shows it, so a directory renamed meanwhile changes nothing.
std::string SignalPathOf(int dir, const std::string& name, const std::string& walked_dir) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", dir);
  struct stat st;
  if (dir >= 0 && stat(proc, &st) == 0) {
    return std::string(proc) + "/" + name;
  }
  return files::JoinHost(walked_dir, name);
}

}  // namespace files

void RemoveStaleTemporaries(const DosDirectory& dir) {
  const int fd = DosDirectoryAccess::Fd(dir);
  std::vector<std::string> names;
  ListingCache* const listings = files::ListingsOf(dir.Session());
  if (!dir.IsOpen() || !files::ListNames(fd, listings, &names)) {
    return;
  }
  const time_t now = time(nullptr);
  for (const std::string& name : names) {
    struct stat st;
    // Ours alone: our mark, a plain file of this user with no other name, untouched for long
    // enough that no run is writing it now.
    if (IsTemporaryName(name) && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
        now - st.st_mtime > STALE_TEMPORARY_SECONDS) {
      files::DirectoryChange change(fd, listings);
      if (unlinkat(fd, name.c_str(), 0) == 0) {
        change.Done(name, "");
      }
    }
  }
}

}  // namespace tovik
