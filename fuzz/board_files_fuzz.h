// The scratch board directory and checks the board source targets share.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "generator/sources/board_source.h"
#include "platform/base/dos_error.h"

namespace board_fuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "board fuzz: %s\n", what);
    std::abort();
  }
}

// One scratch directory for the whole run, entered for each input and left again, since
// libFuzzer names its corpus and crash files relative to the directory it started in.
class ScratchBoard {
 public:
  ScratchBoard() {
    Check(getcwd(home_, sizeof home_) != nullptr, "getcwd failed");
    Check(chdir(Made().c_str()) == 0, "chdir failed");
  }
  ~ScratchBoard() { Check(chdir(home_) == 0, "chdir back failed"); }
  ScratchBoard(const ScratchBoard&) = delete;
  ScratchBoard& operator=(const ScratchBoard&) = delete;

  static void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  static const std::string& Made() {
    static const std::string path = [] {
      const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
      std::string pattern = (base / "board-fuzz-XXXXXX").string();
      Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
      return pattern;
    }();
    static const bool cleanup_registered = std::atexit([] {
                                             std::error_code ec;
                                             std::filesystem::remove_all(Made(), ec);
                                           }) == 0;
    (void)cleanup_registered;
    return path;
  }
  char home_[4096];
};

// A run's reading of the board: it returns, or ends with a bell-led line and 2, 3 or 13.
inline void ReadBoard(tovik::BoardSource& source, const tovik::DosDate& today) {
  try {
    source.ReadCalls();
    source.ReadMessages();
    for (const tovik::DayCounts& day : source.DailyHistory(today)) {
      Check(day.Date.Month >= 1 && day.Date.Month <= 12 && day.Date.Day >= 1 && day.Date.Day <= 31,
            "a day without a date");
      Check(day.Calls >= 0 && day.Messages >= 0, "a negative count");
    }
  } catch (const tovik::ExitRequest& exit) {
    Check(exit.Code == 2 || exit.Code == 3 || exit.Code == tovik::DOS_INVALID_DATA,
          "an unexpected exit code");
    Check(exit.Lines.size() == 1 && exit.Lines[0].rfind("\a*** Error: ", 0) == 0,
          "an exit without its message");
  }
}

}  // namespace board_fuzz
