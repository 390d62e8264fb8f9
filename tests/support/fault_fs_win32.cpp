#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/fault_fs.h"

// Windows has no small file system to mount for a test: the tests of a full disk skip there.
namespace tovik::test {

TmpfsMount::TmpfsMount(const std::string& dir, std::size_t /*size_bytes*/)
    : dir_(dir), reason_("a full disk is a tmpfs mount, which Windows has not") {}

TmpfsMount::~TmpfsMount() = default;

bool TmpfsMount::Fill(const std::string& /*name*/) const { return false; }

bool TmpfsMount::RemountReadOnly() { return false; }

// Windows has no unnamed files: a temporary is the hidden file of the name.
long TemporarySize(const std::string& dir, const std::string& name) {
  for (const std::string& entry : DirectoryEntries(dir)) {
    if (entry.rfind("." + name + ".", 0) == 0) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(dir + "/" + entry, ec);
      if (!ec) {
        return static_cast<long>(size);
      }
    }
  }
  return -1;
}

int FileMode(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return -1;
  }
  return static_cast<int>(status.permissions() & std::filesystem::perms::mask);
}

}  // namespace tovik::test
