/*
 * Gives a test a directory of its own on the real disk and opens it through the same directory
 * walk the program uses. The constructor tries random names until one is new, Write and Read move
 * whole files as raw bytes, and the destructor removes the tree.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tovik::test {

// A name nobody else has: create_directory makes it only where nothing of that name exists.
TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir =
        base / ("tovik-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    // With ec given, a taken name or an error returns false instead of throwing, and the loop
    // tries another name.
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      // The generic form has forward slashes, matching the "/" that File joins with.
      path_ = dir.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

TempDir::~TempDir() {
  // The overload taking ec reports errors without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps CR LF and other bytes unchanged on Windows.
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

DosDirectory HandleOf(const std::string& path) {
  DosDirectory dir;
  DosError err;
  if (!EnterDirectory(DosDirectory::Entered(), path, &dir, &err)) {
    // ADD_FAILURE does not return, so the caller still gets dir, left not open.
    ADD_FAILURE() << "cannot hold " << path << ": error " << err.Code;
  }
  return dir;
}

}  // namespace tovik::test
