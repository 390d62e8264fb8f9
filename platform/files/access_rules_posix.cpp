/*
 * Decides whose symbolic links a write may pass through and which owner, group and mode the
 * written file ends up with. WrittenLinks moves a path on one link at a time and collects the
 * makers; its verdict needs the owner of what lies at the end, so it comes after the last link.
 * OpenWritten repeats that walk around an open that refuses links, so a name swapped in between is
 * judged again. The copy and replacement checks compare permission bits so that access is not
 * widened.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/files/access_rules.h"
#include "platform/files/dos_files.h"
#include "platform/files/posix_files.h"

namespace tovik::files {

namespace {

// Whether the user uid could read a file as st describes it (permission bits, not ACLs).
bool UserCouldRead(uid_t uid, const struct stat& st) {
  if (uid == 0) {
    return true;
  }
  // Only one class of bits counts, as in the kernel: an owner with mode 0044 is refused here
  // although everyone else may read.
  if (uid == st.st_uid) {
    return (st.st_mode & S_IRUSR) != 0;
  }
  if (const passwd* user = getpwuid(uid)) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the list is too small the call fails and leaves the needed number in count, so a second
    // call with that size gets all groups.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (const gid_t group : groups) {
      if (group == st.st_gid) {
        return (st.st_mode & S_IRGRP) != 0;
      }
    }
  }
  // Reached for a user in none of the file's groups, and for a uid without a passwd entry.
  return (st.st_mode & S_IROTH) != 0;
}

}  // namespace

mode_t CurrentUmask() {
  // umask hands out the old mask only in exchange for a new one, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

constexpr int MAX_LINK_HOPS = 40;

int WrittenLinks::Follow(std::string* path, struct stat* reached, bool* exists, int* code) {
  *reached = {};
  *exists = false;
  // The link itself, held open: its maker and its text are then of one link, however the
  // name is swapped meanwhile.
  const int fd = open(path->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return 0;  // nothing there (or nothing we may see): nothing to follow
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return 0;
  }
  if (!S_ISLNK(st.st_mode)) {
    close(fd);
    *reached = st;
    *exists = true;
    return 0;
  }
  // Forty links are taken and the next one fails with ELOOP, which also ends a cycle.
  if (makers_.size() == MAX_LINK_HOPS) {
    close(fd);
    *code = DosErrorFromErrno(ELOOP);
    return -1;
  }
  std::vector<char> text(PATH_MAX);
  // The empty name makes readlinkat read the link fd holds. It adds no terminating null and cuts a
  // long text silently, so a completely filled buffer counts as too long.
  const ssize_t n = readlinkat(fd, "", text.data(), text.size());
  const int read_errno = errno;
  close(fd);
  if (n < 0 || static_cast<std::size_t>(n) >= text.size() || n == 0) {
    *code = n < 0 ? DosErrorFromErrno(read_errno) : DOS_PATH_NOT_FOUND;
    return -1;
  }
  makers_.push_back(st.st_uid);
  const std::string to(text.data(), static_cast<std::size_t>(n));
  *path = to[0] == '/' ? to : JoinHost(DirectoryOfHost(*path), to);
  return 1;
}

bool WrittenLinks::Allow(bool exists, uid_t owner, int* code) const {
  for (const uid_t maker : makers_) {
    // For user 1000, a link made by 1001 passes if it leads to an existing file of 1001, but not
    // to one of 1002 or to a name not there yet.
    if (maker != geteuid() && maker != 0 && !(exists && maker == owner)) {
      errno = EACCES;
      *code = DOS_ACCESS_DENIED;
      return false;
    }
  }
  return true;
}

bool FollowWrittenLinks(std::string* path, struct stat* reached, bool* exists, int* code) {
  WrittenLinks links;
  for (;;) {
    const int followed = links.Follow(path, reached, exists, code);
    if (followed < 0) {
      return false;
    }
    if (followed == 0) {
      // With nothing at the end, reached is zeroed and its owner reads as 0; exists being false
      // keeps Allow from using it.
      return links.Allow(*exists, reached->st_uid, code);
    }
  }
}

int OpenWritten(std::string* path, int flags, int read_flags, int* code) {
  WrittenLinks links;
  const bool creating = (flags & O_CREAT) != 0;
  // Makers gathered in earlier rounds stay in links, so a retry cannot forget one. The bound, 81
  // rounds, ends a race in which the name keeps being swapped.
  for (int tries = 0; tries <= 2 * MAX_LINK_HOPS; ++tries) {
    struct stat st {};
    bool exists = false;
    const int followed = links.Follow(path, &st, &exists, code);
    if (followed < 0) {
      return -1;
    }
    if (followed > 0) {
      continue;
    }
    // Judged before the open, since a refusal afterwards would leave a new file behind.
    if (creating && !links.Allow(exists, st.st_uid, code)) {
      return -1;
    }
    // What is opened is never a link: one swapped in meanwhile is followed by the rule, on
    // the next round.
    int fd = -1;
    if (read_flags != 0) {
      fd = open(path->c_str(), read_flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    // Only a denied first open falls back to flags; another error, such as ENOENT, is reported as
    // it is.
    if (fd < 0 && (read_flags == 0 || errno == EACCES)) {
      fd = open(path->c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
      // O_NOFOLLOW reports a link at the name as ELOOP, so the next round's Follow takes it.
      if (errno == ELOOP) {
        continue;
      }
      *code = 0;
      return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
      const int failure = errno;
      close(fd);
      errno = failure;
      *code = 0;
      return -1;
    }
    // A file we made ourselves is ours; one we found is judged as it was opened.
    if (!creating && !links.Allow(true, opened.st_uid, code)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  errno = ELOOP;
  *code = DosErrorFromErrno(ELOOP);
  return -1;
}

bool CopyShowsNoMore(const struct stat& source, uid_t owner, gid_t group, mode_t mode) {
  const bool everyone_reads_source = (source.st_mode & S_IROTH) != 0;
  if ((mode & S_IROTH) != 0 && !everyone_reads_source) {
    return false;
  }
  // A source of mode 0640 and group 100 may be copied to 0640 in group 100, but not in group 200.
  if ((mode & S_IRGRP) != 0 && !everyone_reads_source &&
      !(group == source.st_gid && (source.st_mode & S_IRGRP) != 0)) {
    return false;
  }
  // Asked whatever mode says, since an owner can give themselves the read bit later.
  return UserCouldRead(owner, source);
}

bool KeepOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  struct stat mine;
  if (fstat(fd, &mine) != 0) {
    return false;
  }
  if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
    // Changing the owner usually needs privilege, and then the whole call fails; the second try
    // leaves the owner alone (-1) and sets just the group.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // Read again because this, not the result of either fchown, tells which group the file has
    // now.
    if (fstat(fd, &mine) != 0) {
      return false;
    }
    if (mine.st_gid != old.st_gid) {
      // The group bits are cut to those everyone else has: 0664 becomes 0644, and 0660 becomes
      // 0600. The set-group-ID bit goes too, as it would act for a different group.
      mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3)) & ~static_cast<mode_t>(S_ISGID);
    }
  }
  // Comes last because a change of owner or group can clear the set-ID bits.
  return fchmod(fd, mode) == 0;
}

}  // namespace tovik::files
