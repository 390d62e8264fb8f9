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
  if (uid == st.st_uid) {
    return (st.st_mode & S_IRUSR) != 0;
  }
  if (const passwd* user = getpwuid(uid)) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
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
  return (st.st_mode & S_IROTH) != 0;
}

}  // namespace

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

constexpr int MAX_LINK_HOPS = 40;

bool FollowWrittenLinks(std::string* path, int* code) {
  std::vector<uid_t> makers;
  for (;;) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      break;
    }
    if (makers.size() == MAX_LINK_HOPS) {
      *code = DosErrorFromErrno(ELOOP);
      return false;
    }
    makers.push_back(st.st_uid);
    std::vector<char> text(PATH_MAX);
    const ssize_t n = readlink(path->c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
      *code = n < 0 ? DosErrorFromErrno(errno) : DOS_PATH_NOT_FOUND;
      return false;
    }
    const std::string to(text.data(), static_cast<std::size_t>(n));
    *path = to[0] == '/' ? to : JoinHost(DirectoryOfHost(*path), to);
  }
  struct stat target;
  const bool exists = lstat(path->c_str(), &target) == 0;
  for (const uid_t maker : makers) {
    if (maker != geteuid() && maker != 0 && !(exists && maker == target.st_uid)) {
      errno = EACCES;
      *code = DOS_ACCESS_DENIED;
      return false;
    }
  }
  return true;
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
  return UserCouldRead(owner, source);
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
      mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3)) & ~S_ISGID;
    }
  }
  return fchmod(fd, mode) == 0;
}

bool WrittenHostPath(const std::string& dos_name, const char* operation, std::string* host,
                     DosError* err) {
  *host = HostPath(dos_name);
  int link_code = 0;
  if (!FollowWrittenLinks(host, &link_code)) {
    return FailWithCode(err, dos_name, operation, link_code);
  }
  return true;
}

}  // namespace tovik::files
