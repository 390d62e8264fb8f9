// Arbitrary text as Synchronet's dsts.ini and csts.tab: the parsers and the source that reads
// them give totals and days, or a message naming what is wrong and error 13.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/board_files_fuzz.h"
#include "fuzz/fuzz_run.h"
#include "generator/sources/synchronet_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The part before the first form feed is dsts.ini, the rest csts.tab.
  const std::size_t split = input.find('\f');
  const std::string daily = input.substr(0, split);
  const std::string log = split == std::string::npos ? std::string() : input.substr(split + 1);

  tovik::SynchronetStats stats;
  std::string what;
  board_fuzz::Check(tovik::ParseSynchronetDaily(daily, &stats, &what) || !what.empty(),
                    "a refused dsts.ini without a reason");
  std::vector<tovik::DayCounts> days;
  what.clear();
  board_fuzz::Check(
      tovik::ParseSynchronetLog(log.substr(0, log.find('\n')), log, &days, &what) || !what.empty(),
      "a refused csts.tab without a reason");

  board_fuzz::ScratchBoard scratch;
  const fuzz_support::FuzzRun run;
  board_fuzz::ScratchBoard::Write("ctrl/dsts.ini", daily);
  board_fuzz::ScratchBoard::Write("ctrl/csts.tab", log);
  const std::unique_ptr<tovik::BoardSource> source = tovik::MakeSynchronetSource(run, "ctrl");
  board_fuzz::ReadBoard(*source, {2026, 3, 5});
  return 0;
}
