/*
 * Lists the names in a directory, sorted because iteration order is unspecified; one that cannot
 * be opened gives an empty list, not an exception.
 */
#include "tests/support/fault_fs.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tovik::test {

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tovik::test
