// Arbitrary bytes as WWIV's data/status.dat, user.lst and zlog.dat: the parsers and the source
// that reads them give totals and days, or a message naming the file and an exit code.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/board_files_fuzz.h"
#include "fuzz/fuzz_run.h"
#include "generator/sources/wwiv_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first byte says where status.dat ends; zlog.dat and user.lst share the rest.
  const std::size_t cut = size == 0 ? 0 : (data[0] * size / 256);
  const std::string status = input.substr(size == 0 ? 0 : 1, cut);
  const std::string rest = input.substr(std::min(size, cut + 1));
  const tovik::DosDate today{2026, 3, 5};

  tovik::WwivStatus parsed;
  std::string what;
  board_fuzz::Check(tovik::ParseWwivStatus(status, today, &parsed, &what) || !what.empty(),
                    "a refused status.dat without a reason");
  std::vector<tovik::DayCounts> days;
  what.clear();
  board_fuzz::Check(tovik::ParseWwivLog(rest, today, &days, &what) || !what.empty(),
                    "a refused zlog.dat without a reason");

  board_fuzz::ScratchBoard scratch;
  const fuzz_support::FuzzRun run;
  board_fuzz::ScratchBoard::Write("wwiv/data/status.dat", status);
  board_fuzz::ScratchBoard::Write("wwiv/data/zlog.dat", rest);
  board_fuzz::ScratchBoard::Write("wwiv/data/user.lst", rest);
  const std::unique_ptr<tovik::BoardSource> source = tovik::MakeWwivSource(run, "wwiv");
  board_fuzz::ReadBoard(*source, today);
  return 0;
}
