/*
 * Judges from stat results whether a link may be followed and whether a copy would widen who can
 * read, and gives a replacement the old file's owner, group and mode. Both judgements fall back on
 * one check of a user's permission class, which looks up that user's groups.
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

namespace tovik::files {

namespace {

// Whether the user uid has the owner's permission bit (S_IRUSR, S_IXUSR) on a file as st
// describes it, in the class the user falls in (permission bits, not ACLs).
bool UserMay(uid_t uid, const struct stat& st, mode_t owner_bit) {
  if (uid == 0) {
    return true;
  }
  if (uid == st.st_uid) {
    return (st.st_mode & owner_bit) != 0;
  }
  if (const passwd* user = getpwuid(uid)) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // A negative result means the 64 entries were too few; count then holds the number needed for
    // the second call.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (const gid_t group : groups) {
      if (group == st.st_gid) {
        // Membership settles it, even where others are granted more: with 0604 a member is
        // refused, as 0400 >> 3 tests 0040.
        return (st.st_mode & (owner_bit >> 3)) != 0;
      }
    }
  }
  return (st.st_mode & (owner_bit >> 6)) != 0;
}

}  // namespace

mode_t CurrentUmask() {
  // The mask can only be read by setting it, so the old one goes straight back.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool LinkMayLeadTo(uid_t maker, bool exists, const struct stat& reached, LinkRule rule) {
  if (maker == geteuid() || maker == 0) {
    return true;
  }
  if (!exists) {
    return false;  // what would be made there would be the maker's for the asking
  }
  if (maker == reached.st_uid) {
    return true;
  }
  return rule == LinkRule::READ &&
         UserMay(maker, reached, S_ISDIR(reached.st_mode) ? S_IXUSR : S_IRUSR);
}

bool CopyShowsNoMore(const struct stat& source, uid_t owner, gid_t group, mode_t mode) {
  const bool everyone_reads_source = (source.st_mode & S_IROTH) != 0;
  if ((mode & S_IROTH) != 0 && !everyone_reads_source) {
    return false;
  }
  if ((mode & S_IRGRP) != 0 && !everyone_reads_source &&
      !(group == source.st_gid && (source.st_mode & S_IRGRP) != 0)) {
    return false;
  }
  return UserMay(owner, source, S_IRUSR);
}

bool KeepOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  struct stat mine;
  if (fstat(fd, &mine) != 0) {
    return false;
  }
  if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fstat(fd, &mine) != 0) {
      return false;
    }
    if (mine.st_gid != old.st_gid) {
      // Group bits that others lack go: 0664 becomes 0644, 0640 becomes 0600.
      mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3)) & ~static_cast<mode_t>(S_ISGID);
    }
  }
  // Comes last because a change of owner can clear the set-ID bits.
  return fchmod(fd, mode) == 0;
}

}  // namespace tovik::files
