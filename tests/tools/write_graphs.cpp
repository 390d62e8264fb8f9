// Writes both graphs' screens (ASC, ANS and, when enabled, AVT) into a directory, the way the
// generator's screen drivers do, from settings and daily values given on the command line:
//
//   write_graphs DIR [key=value ...]
//
// Keys: number, title, ruler, date, bars, goal (colours); days (DaysMode); callsgoal,
// msgsgoal; avatar (0 or 1); html (0 or 1: also the web pages TOVIK.HTM and TOVIM.HTM); name
// (BBS name); lastrun (YEAR-MONTH-DAY); calls, msgs (daily values separated by commas, today
// last; earlier days are 0). For each graph one line
// "<base> scale=<GraphScale> goalrow=<GoalRow> labelend=<GoalLabelEnd>" goes to stdout.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/screens/graph_jobs.h"
#include "generator/screens/screen_formats.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_directory.h"

namespace {

// Accepts text only if strtoll consumes all of it and the value lies in low..high, both ends
// included. On failure *out keeps its old value. Leading blanks and a plus sign pass, because
// strtoll skips them; "12x" fails, because end stops at the x.
bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
  // Without this test an empty string would pass as 0: strtoll converts nothing and leaves end on
  // the terminating zero.
  if (text.empty()) {
    return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old error would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

// Appends to out and does not clear it; after a failure the pieces before the bad one are still
// there. With '-' as separator no piece can be negative, since a leading minus yields an empty
// first piece.
bool ParseList(const std::string& text, char separator, std::vector<long long>* out) {
  std::size_t start = 0;
  // The <= lets an empty piece at the end reach ParseNumber, so "1,2," and "" are refused. After
  // the last piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      end = text.size();
    }
    long long value = 0;
    if (!ParseNumber(text.substr(start, end - start), INT32_MIN, INT32_MAX, &value)) {
      return false;
    }
    out->push_back(value);
    start = end + 1;
  }
  return true;
}

// Totals that start at 1000 and grow by the daily values of the newest days.
bool DailyToTotals(const std::string& text, tovik::HistorySlots& totals) {
  std::vector<long long> daily;
  // Keeping the list shorter than SLOT_COUNT leaves at least slot 0 at the base of 1000, so the
  // oldest given day has a total before it to be measured against.
  if (!ParseList(text, ',', &daily) || daily.size() >= tovik::SLOT_COUNT) {
    return false;
  }
  // Unsigned, so that sums wrap instead of overflowing a signed type. A negative daily value also
  // works: -2 becomes 2^32 - 2, and adding it lowers the total by 2.
  uint32_t running = 1000;
  const std::size_t first = tovik::SLOT_COUNT - daily.size();
  for (std::size_t slot = 0; slot < tovik::SLOT_COUNT; ++slot) {
    // With "5,3" first is SLOT_COUNT - 2, and the last three slots hold 1000, 1005 and 1008.
    if (slot >= first) {
      running += static_cast<uint32_t>(daily[slot - first]);
    }
    totals[slot] = static_cast<int32_t>(running);
  }
  return true;
}

bool Apply(const std::string& key, const std::string& value, tovik::SettingsRecord& record,
           tovik::HtmlPages* html) {
  long long number = 0;
  struct ByteField {
    const char* key;
    uint8_t tovik::SettingsRecord::*field;
  };
  const ByteField fields[] = {
      {"number", &tovik::SettingsRecord::NumberColor},
      {"title", &tovik::SettingsRecord::TitleColor},
      {"ruler", &tovik::SettingsRecord::RulerColor},
      {"date", &tovik::SettingsRecord::DateColor},
      {"bars", &tovik::SettingsRecord::BarColor},
      {"goal", &tovik::SettingsRecord::GoalColor},
      {"days", &tovik::SettingsRecord::DaysMode},
      {"avatar", &tovik::SettingsRecord::AvatarEnabled},
  };
  for (const ByteField& c : fields) {
    if (key == c.key) {
      if (!ParseNumber(value, 0, 255, &number)) {
        return false;
      }
      record.*c.field = static_cast<uint8_t>(number);
      return true;
    }
  }
  if (key == "callsgoal" || key == "msgsgoal") {
    if (!ParseNumber(value, INT32_MIN, INT32_MAX, &number)) {
      return false;
    }
    (key == "callsgoal" ? record.CallsGoal : record.MessagesGoal) = static_cast<int32_t>(number);
    return true;
  }
  if (key == "html") {
    if (!ParseNumber(value, 0, 1, &number)) {
      return false;
    }
    *html = number == 1 ? tovik::HtmlPages::ASKED : tovik::HtmlPages::NOT_ASKED;
    return true;
  }
  if (key == "name") {
    record.BbsName = value.substr(0, tovik::BBS_NAME_MAX);
    return true;
  }
  if (key == "lastrun") {
    std::vector<long long> parts;
    if (!ParseList(value, '-', &parts) || parts.size() != 3) {
      return false;
    }
    for (const long long part : parts) {
      if (part < 0 || part > 65535) {
        return false;
      }
    }
    record.LastRunDate = {static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                          static_cast<uint16_t>(parts[2])};
    return true;
  }
  if (key == "calls") {
    return DailyToTotals(value, record.CallTotals);
  }
  if (key == "msgs") {
    return DailyToTotals(value, record.MessageTotals);
  }
  return false;
}

// Both graphs as a run draws them, each written at once in every format the record and the
// html option ask for, into OutputPath (the web page too), named from dir.
void WriteGraphs(const tovik::DosDirectory& dir, tovik::SettingsRecord& record,
                 tovik::HtmlPages html) {
  // The graph and what the encoders have sent, carried from the first graph to the second as
  // a run carries them.
  tovik::GraphState graph;
  tovik::ScreenEncoders encoders;
  for (const tovik::GraphJob* job : {&tovik::CALLS_GRAPH, &tovik::MESSAGES_GRAPH}) {
    tovik::BuildTitleLine(graph, job->Title, record);
    tovik::PrepareCanvas(graph, record.*job->Totals, record.*job->Goal, record);
    for (const tovik::ScreenFormat& format : tovik::SCREEN_FORMATS) {
      if (tovik::WritesFormat(format, record, html)) {
        format.Write({dir, record.OutputPath, *job, graph, record}, encoders);
      }
    }
    std::printf("%s scale=%d goalrow=%u labelend=%u\n", job->Base, graph.GraphScale,
                static_cast<unsigned>(graph.GoalRow), static_cast<unsigned>(graph.GoalLabelEnd));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: write_graphs DIR [key=value ...]\n");
    return 2;
  }
  tovik::SettingsRecord record;
  tovik::ApplyDefaults(record);
  tovik::HtmlPages html = tovik::HtmlPages::NOT_ASKED;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos ||
        !Apply(arg.substr(0, equals), arg.substr(equals + 1), record, &html)) {
      std::fprintf(stderr, "write_graphs: bad argument: %s\n", argv[i]);
      return 2;
    }
  }
  tovik::DosDirectory dir;
  tovik::DosError err;
  if (!tovik::EnterDirectory(tovik::DosDirectory::Entered(), argv[1], &dir, &err)) {
    std::fprintf(stderr, "write_graphs: %s\n", tovik::FormatErrorReport(err).c_str());
    return 2;
  }
  try {
    WriteGraphs(dir, record, html);
  } catch (const tovik::ExitRequest& exit) {
    for (const std::string& line : exit.Lines) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    return exit.Code;
  }
  return 0;
}
