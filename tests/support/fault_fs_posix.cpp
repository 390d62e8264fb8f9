#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/fault_fs.h"

namespace tovik::test {

TmpfsMount::TmpfsMount(const std::string& dir, std::size_t size_bytes) : dir_(dir) {
  if (geteuid() != 0) {
    reason_ = "mounting a tmpfs needs root (CI runs as root)";
    return;
  }
  mkdir(dir_.c_str(), 0755);
  const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
  if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    reason_ = "mount -t tmpfs failed: " + std::string(std::strerror(errno));
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  if (!mounted_) {
    return;
  }
  // A lazy unmount still succeeds when something below is open.
  if (umount(dir_.c_str()) != 0) {
    umount2(dir_.c_str(), MNT_DETACH);
  }
}

bool TmpfsMount::Fill(const std::string& name) const {
  const std::string path = dir_ + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) {
    return false;
  }
  std::vector<char> chunk(4096, 'F');
  bool full = false;
  // Whole pages first, then single bytes, so not even a partial page is left.
  for (std::size_t size : {chunk.size(), std::size_t{1}}) {
    for (;;) {
      const ssize_t n = write(fd, chunk.data(), size);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        full = errno == ENOSPC;
        break;
      }
    }
  }
  close(fd);
  return full;
}

bool TmpfsMount::RemountReadOnly() {
  if (!mounted_) {
    return false;
  }
  return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// The size of the one temporary file beside name in dir (-1 when there is none): a hidden
// file of the name, or a file this process holds open in dir that has no name yet.
long TemporarySize(const std::string& dir, const std::string& name) {
  for (const std::string& entry : DirectoryEntries(dir)) {
    if (entry.rfind("." + name + ".", 0) == 0) {
      struct stat st;
      if (stat((dir + "/" + entry).c_str(), &st) == 0) {
        return static_cast<long>(st.st_size);
      }
    }
  }
  const std::string unnamed = std::filesystem::canonical(dir).string() + "/#";
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string to = std::filesystem::read_symlink(fd.path(), error).string();
    struct stat st;
    if (!error && to.rfind(unnamed, 0) == 0 && stat(fd.path().c_str(), &st) == 0) {
      return static_cast<long>(st.st_size);
    }
  }
  return -1;
}

int FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    return -1;
  }
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace tovik::test
