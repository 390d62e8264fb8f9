// Building and encoding both graphs of a run, for comparing later changes: the canvas alone,
// each encoding in memory, and the whole of both graphs written as their six screens; and
// what the web pages add to a run with --html (budget: under 1 ms for both pages, each page
// at most 64 KB), encoded in memory and written with their atomic replacement.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/screens/ansi_screen.h"
#include "generator/screens/ascii_screen.h"
#include "generator/screens/avatar_screen.h"
#include "generator/screens/html_screen.h"
#include "generator/screens/screen_formats.h"

namespace {

// A busy board: calls and messages vary every day, both goals are crossed by bars.
tovik::SettingsRecord BusyRecord(int days_mode) {
  tovik::SettingsRecord record;
  tovik::ApplyDefaults(record);
  record.DaysMode = static_cast<uint8_t>(days_mode);
  record.AvatarEnabled = 1;
  record.LastRunDate = {2026, 12, 22};
  int32_t calls = 5000;
  int32_t messages = 20000;
  for (std::size_t slot = 0; slot < tovik::SLOT_COUNT; ++slot) {
    calls += static_cast<int32_t>((slot * 37) % 61);
    messages += static_cast<int32_t>((slot * 11) % 23);
    record.CallTotals[slot] = calls;
    record.MessageTotals[slot] = messages;
  }
  return record;
}

void PrepareBoth(tovik::GraphState& canvas, tovik::SettingsRecord& record, int graph) {
  if (graph == 0) {
    tovik::BuildTitleLine(canvas, "Calls per day", record);
    tovik::PrepareCanvas(canvas, record.CallTotals, record.CallsGoal, record);
  } else {
    tovik::BuildTitleLine(canvas, "Daily messages", record);
    tovik::PrepareCanvas(canvas, record.MessageTotals, record.MessagesGoal, record);
  }
}

void BM_BuildBothCanvases(benchmark::State& state) {
  tovik::SettingsRecord record = BusyRecord(static_cast<int>(state.range(0)));
  tovik::GraphState canvas;
  for (auto _ : state) {
    for (int graph = 0; graph < 2; ++graph) {
      PrepareBoth(canvas, record, graph);
      benchmark::DoNotOptimize(canvas.GraphCanvas.data());
    }
  }
}
BENCHMARK(BM_BuildBothCanvases)->Arg(0)->Arg(1)->Arg(2);

void BM_BuildAndEncodeBothGraphs(benchmark::State& state) {
  tovik::SettingsRecord record = BusyRecord(static_cast<int>(state.range(0)));
  tovik::AnsiEncoderState ansi_state;
  tovik::AvatarEncoderState avatar_state;
  tovik::GraphState canvas;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int graph = 0; graph < 2; ++graph) {
      PrepareBoth(canvas, record, graph);
      const std::string ascii = tovik::AsciiScreenBytes(canvas);
      const std::string ansi = tovik::AnsiScreenBytes(canvas, record, ansi_state);
      const std::string avatar = tovik::AvatarScreenBytes(canvas, record, avatar_state);
      bytes += ascii.size() + ansi.size() + avatar.size();
      benchmark::DoNotOptimize(ascii.data());
      benchmark::DoNotOptimize(ansi.data());
      benchmark::DoNotOptimize(avatar.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BuildAndEncodeBothGraphs)->Arg(0)->Arg(1)->Arg(2);

// The six screen files of a run, written and atomically replaced in a scratch directory.
void BM_WriteSixScreens(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "screens-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  tovik::SettingsRecord record = BusyRecord(0);
  record.OutputPath = dir + "/";
  tovik::GraphState canvas;
  tovik::ScreenEncoders encoders;
  const tovik::DosDirectory& here = tovik::DosDirectory::Entered();  // the names are absolute
  for (auto _ : state) {
    for (int graph = 0; graph < 2; ++graph) {
      PrepareBoth(canvas, record, graph);
      const tovik::ScreenJob job{here, record.OutputPath,
                                 graph == 0 ? tovik::CALLS_GRAPH : tovik::MESSAGES_GRAPH, canvas,
                                 record};
      tovik::WriteAsciiScreen(job, encoders);
      tovik::WriteAnsiScreen(job, encoders);
      tovik::WriteAvatarScreen(job, encoders);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_WriteSixScreens);

// Both graphs as the run holds them when it makes their pages.
struct BothGraphs {
  tovik::GraphState Calls;
  tovik::GraphState Messages;
};

BothGraphs PreparedGraphs(tovik::SettingsRecord& record) {
  BothGraphs graphs;
  PrepareBoth(graphs.Calls, record, 0);
  PrepareBoth(graphs.Messages, record, 1);
  return graphs;
}

void BM_EncodeBothPages(benchmark::State& state) {
  tovik::SettingsRecord record = BusyRecord(static_cast<int>(state.range(0)));
  const BothGraphs graphs = PreparedGraphs(record);
  std::size_t largest = 0;
  for (auto _ : state) {
    const std::string calls = tovik::HtmlPageBytes(graphs.Calls, record, "Calls");
    const std::string messages = tovik::HtmlPageBytes(graphs.Messages, record, "Messages");
    largest = std::max({largest, calls.size(), messages.size()});
    benchmark::DoNotOptimize(calls.data());
    benchmark::DoNotOptimize(messages.data());
  }
  state.counters["largest_page_bytes"] = static_cast<double>(largest);
}
BENCHMARK(BM_EncodeBothPages)->Arg(0)->Arg(1)->Arg(2);

// What --html adds to a run: both pages made and written, each replacing the old one.
void BM_WriteBothPages(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "pages-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  tovik::SettingsRecord record = BusyRecord(static_cast<int>(state.range(0)));
  const BothGraphs graphs = PreparedGraphs(record);
  const tovik::DosDirectory& here = tovik::DosDirectory::Entered();  // the names are absolute
  tovik::ScreenEncoders encoders;
  for (auto _ : state) {
    tovik::WriteHtmlScreen({here, dir, tovik::CALLS_GRAPH, graphs.Calls, record}, encoders);
    tovik::WriteHtmlScreen({here, dir, tovik::MESSAGES_GRAPH, graphs.Messages, record}, encoders);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_WriteBothPages)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
