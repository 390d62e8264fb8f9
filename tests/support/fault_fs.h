#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Real file-system faults for tests: a small tmpfs mounted over a directory, which can be
// filled up (a full disk) or remounted read-only (a write-protected disk). Mounting needs
// root; when it is not possible, Mounted() is false and Reason() says why, so the test can
// skip with that reason.
namespace tovik::test {

class TmpfsMount {
 public:
  // Creates dir if needed and mounts a tmpfs of size_bytes over it.
  TmpfsMount(const std::string& dir, std::size_t size_bytes);
  ~TmpfsMount();  // unmounts
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::string& path() const { return dir_; }

  // Writes the named file until the file system has no room left; true when it got full.
  bool Fill(const std::string& name) const;
  bool RemountReadOnly();

 private:
  std::string dir_;
  std::string reason_;
  bool mounted_ = false;
};

// The names in a directory, sorted, without "." and ".." (to see that no temporary is left).
std::vector<std::string> DirectoryEntries(const std::string& dir);

// The size of the one temporary file of a replacement of name in dir, -1 when there is none:
// a hidden file of the name, or a file this process holds open in dir that has no name yet.
long TemporarySize(const std::string& dir, const std::string& name);

// The permission bits of a file, or -1 when it does not exist.
int FileMode(const std::string& path);

}  // namespace tovik::test
