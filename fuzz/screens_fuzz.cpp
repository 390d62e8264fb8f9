// Arbitrary settings and histories drawn as both graphs and written as all three screens and
// made into the web page: colours 0 to 255, any DaysMode, any goals, dates and totals. Nothing
// may crash or overflow, the canvas keeps its shape, every row stays within its bounds, and
// the page keeps its budget and lets no text of the record through as markup.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/screens/ansi_screen.h"
#include "generator/screens/ascii_screen.h"
#include "generator/screens/avatar_screen.h"
#include "generator/screens/html_screen.h"
#include "generator/screens/screen_formats.h"
#include "platform/base/dos_error.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "screens_fuzz: %s\n", what);
    std::abort();
  }
}

// A scratch directory for each input, named through OutputPath: the process never changes
// directory, since libFuzzer names its corpus and crash files relative to where it started,
// and it may end with _Exit, so nothing is left for a static destructor to remove.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "screens-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    path_ = pattern + "/";
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t I32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value |= static_cast<uint32_t>(Byte()) << (8 * i);
    }
    return static_cast<int32_t>(value);
  }
  bool Empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Totals from daily values: one byte chooses how a slot's value is read, so that small
// everyday values are as likely as extreme ones.
void ReadTotals(Input& in, tovik::HistorySlots& totals) {
  uint32_t running = static_cast<uint32_t>(in.I32());
  for (std::size_t slot = 0; slot < tovik::SLOT_COUNT && !in.Empty(); ++slot) {
    const uint8_t kind = in.Byte();
    if (kind < 128) {
      running += kind;
    } else if (kind < 192) {
      running -= static_cast<uint32_t>(kind - 128);
    } else {
      running = static_cast<uint32_t>(in.I32());
    }
    totals[slot] = static_cast<int32_t>(running);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream all;
  all << file.rdbuf();
  return all.str();
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

void CheckCanvas(const tovik::GraphState& graph, int32_t goal, uint8_t days_mode) {
  Check(graph.GraphScale >= 1, "scale below 1");
  Check(graph.GoalRow <= tovik::CANVAS_ROWS, "goal row outside the canvas");
  Check((graph.GoalRow == 0) == (goal < 1), "goal line drawn for a goal below 1, or missing");
  const std::size_t width = days_mode == 0 || days_mode == 2 ? 75 : (days_mode == 1 ? 74 : 0);
  for (int row = 1; row <= tovik::CANVAS_ROWS; ++row) {
    const std::string& text = graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
    Check(text.size() <= tovik::CANVAS_ROW_MAX, "canvas row too long");
    const bool longer = row == graph.GoalRow && days_mode == 1;
    Check(text.size() == width + (longer ? 1 : 0), "canvas row of the wrong width");
    const std::string label = tovik::ScaleLabel(graph, row);
    Check(label.size() == 3 || label.size() == 4, "scale label of the wrong width");
  }
  Check(graph.TitleLine.size() <= 255, "title line too long");
  Check(graph.TitleLine.find("Last column is ") == tovik::TITLE_FIELD_WIDTH, "date misplaced");
}

void CheckScreens(const std::string& dir, const std::string& base) {
  const std::string ascii = ReadFile(dir + base + "ASC");
  const std::vector<std::string> ascii_lines = Lines(ascii);
  Check(ascii_lines.size() == 20, "ASCII screen without 20 lines");
  Check(ascii[0] == 12, "ASCII screen without its form feed");
  for (std::size_t i = 2; i < 19; ++i) {
    Check(ascii_lines[i].size() <= 80, "ASCII row too long");
  }
  for (const char* extension : {"ANS", "AVT"}) {
    const std::vector<std::string> lines = Lines(ReadFile(dir + base + extension));
    // AVATAR repeat counts may be 10 or 13, so only the ANSI screen splits into its lines.
    if (extension[1] == 'N') {
      Check(lines.size() == 20, "ANSI screen without 20 lines");
    }
    for (std::size_t i = 2; i < 19 && i < lines.size(); ++i) {
      Check(lines[i].size() <= tovik::CANVAS_ROW_MAX, "screen row line too long");
    }
  }
}

// The picture of the page holds only the spans the writer makes; everything else in it is
// text, with < > & " ' escaped.
void CheckPage(const std::string& page) {
  Check(page.size() <= tovik::HTML_PAGE_MAX, "web page over its budget");
  Check(page.find('\0') == std::string::npos, "NUL in the web page");
  const std::size_t open = page.find("<pre aria-hidden=\"true\">");
  const std::size_t close = page.find("</pre>");
  Check(open != std::string::npos && close != std::string::npos && open < close,
        "web page without its picture");
  std::string text = page.substr(open + 24, close - open - 24);
  for (std::size_t at; (at = text.find('<')) != std::string::npos;) {
    const std::size_t end = text.find('>', at);
    Check(end != std::string::npos, "unclosed tag in the picture");
    const std::string tag = text.substr(at, end + 1 - at);
    const bool known = tag == "</span>" || (tag.rfind("<span class=\"f", 0) == 0 &&
                                            tag.find_first_of("<>", 1) == tag.size() - 1);
    Check(known, "markup in the picture that the writer does not make");
    text.erase(at, end + 1 - at);
  }
  Check(text.find_first_of(">\"'") == std::string::npos, "unescaped character in the picture");
  for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
    bool entity = false;
    for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"}) {
      entity = entity || text.compare(at, std::string(name).size(), name) == 0;
    }
    Check(entity, "a bare & in the picture");
  }
}

// The graph and what the encoders have sent, carried from the first graph to the second as a
// run carries them.
struct Screens {
  tovik::GraphState Graph;
  tovik::ScreenEncoders Encoders;
};

void Draw(Screens& screens, const tovik::GraphJob& job, tovik::SettingsRecord& record) {
  tovik::GraphState& graph = screens.Graph;
  const char* base = job.Base;
  tovik::BuildTitleLine(graph, job.Title, record);
  tovik::PrepareCanvas(graph, record.*job.Totals, record.*job.Goal, record);
  CheckCanvas(graph, record.*job.Goal, record.DaysMode);
  const tovik::ScreenJob target{tovik::DosDirectory::Entered(), record.OutputPath, job, graph,
                                record};
  tovik::WriteAsciiScreen(target, screens.Encoders);
  tovik::WriteAnsiScreen(target, screens.Encoders);
  tovik::WriteAvatarScreen(target, screens.Encoders);
  CheckScreens(record.OutputPath, base);
  CheckPage(tovik::HtmlPageBytes(graph, record, "Calls"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  tovik::SettingsRecord record;
  tovik::ApplyDefaults(record);
  record.NumberColor = in.Byte();
  record.TitleColor = in.Byte();
  record.RulerColor = in.Byte();
  record.DateColor = in.Byte();
  record.BarColor = in.Byte();
  record.GoalColor = in.Byte();
  record.DaysMode = in.Byte();
  record.CallsGoal = in.I32();
  record.MessagesGoal = in.I32();
  record.LastRunDate = {in.U16(), in.U16(), in.U16()};
  const std::size_t name_length = in.Byte() % (tovik::BBS_NAME_MAX + 1);
  record.BbsName.clear();
  // The name goes into the title as it is; a line end in it would only split the title line
  // and defeat the line checks below, so its characters are 32 and above.
  for (std::size_t i = 0; i < name_length; ++i) {
    record.BbsName += static_cast<char>(32 + in.Byte() % 224);
  }
  ReadTotals(in, record.CallTotals);
  ReadTotals(in, record.MessageTotals);
  const ScratchDirectory scratch;
  record.OutputPath = scratch.path();

  try {
    Screens screens;
    Draw(screens, tovik::CALLS_GRAPH, record);
    Draw(screens, tovik::MESSAGES_GRAPH, record);
  } catch (const tovik::ExitRequest& exit) {
    // A file error of the scratch directory (a full /dev/shm) says nothing about the screens.
    std::fprintf(stderr, "screens_fuzz: exit %d\n", exit.Code);
  }
  return 0;
}
