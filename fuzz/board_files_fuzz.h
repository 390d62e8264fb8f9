// The scratch board directory and checks the board source targets share.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch_directory.h"
#include "generator/sources/board_source.h"
#include "platform/base/dos_error.h"

namespace board_fuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "board fuzz: %s\n", what);
    std::abort();
  }
}

// The board's scratch directory (fuzz_support::EnteredScratch) and its files.
class ScratchBoard {
 public:
  ScratchBoard() : scratch_("board-fuzz") {}

  static void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fuzz_support::EnteredScratch scratch_;
};

// A run's reading of the board: it returns totals TOVIK.DAT holds (never one wrapped into a
// negative or a smaller number), or ends with a bell-led line and 2, 3 or 13.
inline void ReadBoard(tovik::BoardSource& source, const tovik::DosDate& today) {
  try {
    Check(source.ReadCalls() >= 0, "a negative total of calls");
    Check(source.ReadMessages().Sum <= INT32_MAX, "a total of messages TOVIK.DAT cannot hold");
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
