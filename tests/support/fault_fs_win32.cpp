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

int FileMode(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return -1;
  }
  return static_cast<int>(status.permissions() & std::filesystem::perms::mask);
}

}  // namespace tovik::test
