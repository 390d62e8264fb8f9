// The scratch directory of a fuzz run whose code under test works in the current directory.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

// One directory for the whole run, entered for each input and left again, since libFuzzer
// names its corpus and crash files relative to the directory it started in. Memory-backed
// where the machine has it: the code under test syncs what it saves.
class EnteredScratch {
 public:
  explicit EnteredScratch(const char* prefix) {
    Check(getcwd(home_, sizeof home_) != nullptr, "getcwd failed");
    Check(chdir(Made(prefix).c_str()) == 0, "chdir failed");
  }
  ~EnteredScratch() { Check(chdir(home_) == 0, "chdir back failed"); }
  EnteredScratch(const EnteredScratch&) = delete;
  EnteredScratch& operator=(const EnteredScratch&) = delete;

 private:
  static void Check(bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "fuzz scratch directory: %s\n", what);
      std::abort();
    }
  }
  // The prefix of the first call names the directory; it is removed when the run exits.
  static const std::string& Made(const char* prefix) {
    static const std::string path = [prefix] {
      const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
      std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
      Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
      return pattern;
    }();
    static const bool cleanup_registered = std::atexit([] {
                                             std::error_code ec;
                                             std::filesystem::remove_all(Made(nullptr), ec);
                                           }) == 0;
    (void)cleanup_registered;
    return path;
  }
  char home_[4096];
};

}  // namespace fuzz_support
