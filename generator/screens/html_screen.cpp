#include "generator/screens/html_screen.h"

#include <algorithm>
#include <vector>

#include "common/graph_geometry.h"
#include "common/text_helpers.h"
#include "generator/screens/screen_file.h"
#include "generator/screens/screen_formats.h"
#include "generator/screens/screen_lines.h"
#include "platform/base/cp437.h"

namespace tovik {

// Cells are 16 px glyphs on 18 px lines: a line a little lower than the block glyphs of the
// fonts named, so the blocks of a bar overlap instead of leaving hairlines between its rows;
// the negative letter spacing does the same between columns. On a window too narrow for that
// (a phone), the font shrinks with the window's width, and every length of the picture is in
// em or ch, so it scales as a whole and its blocks stay joined: 80 columns of the widest font
// named (0.602 em less the spacing) take under 46 em. The 16 colours are the VGA palette; a
// blinking cell hides its glyph for half of each second, as the PC's text mode does, and holds
// still for visitors who ask for less motion. The table for screen readers is clipped to a
// pixel, but a table is as wide as its caption whatever its width says: main clips it, so it
// widens no page. Where the picture's text would be smaller than 12 px (a window narrower than
// 46 x 12 px and the padding, such as a phone's), the table shows beneath it at the page's own
// size, so that the figures of the days and the date stay readable.
const std::string_view HTML_STYLE =
    "html{background:#1c1c1c;color:#aaa;font:16px/1.4 system-ui,sans-serif}"
    "body{margin:0;padding:16px}"
    "main{position:relative;overflow:hidden}"
    "pre{margin:0;padding:0;font-size:min(16px,calc((100vw - 32px)/46));line-height:1.125;"
    "width:calc(80ch - 2.5em);height:22.5em;overflow:hidden;background:#000;color:#aaa;"
    "font-family:\"DejaVu Sans Mono\",\"Cascadia Mono\",Consolas,Menlo,\"Liberation Mono\","
    "\"Courier New\",monospace;letter-spacing:-.03125em;"
    "font-variant-ligatures:none;font-kerning:none;white-space:pre}"
    ".f0{color:#000}.f1{color:#00a}.f2{color:#0a0}.f3{color:#0aa}"
    ".f4{color:#a00}.f5{color:#a0a}.f6{color:#a50}.f7{color:#aaa}"
    ".f8{color:#555}.f9{color:#55f}.f10{color:#5f5}.f11{color:#5ff}"
    ".f12{color:#f55}.f13{color:#f5f}.f14{color:#ff5}.f15{color:#fff}"
    ".b{animation:blink 1s steps(1,end) infinite}"
    "@keyframes blink{50%{color:transparent}}"
    "@media (prefers-reduced-motion:reduce){.b{animation:none}}"
    ".v{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;"
    "overflow:hidden;clip:rect(0 0 0 0);clip-path:inset(50%);white-space:nowrap}"
    "@media (max-width:583.9px){.v{position:static;width:100%;height:auto;margin:1em 0 0;"
    "overflow:visible;clip:auto;clip-path:none;white-space:normal;border-collapse:collapse;"
    "table-layout:fixed}"
    ".v caption{text-align:left;padding-bottom:.5em}"
    ".v th,.v td{padding:0;text-align:left;font-weight:normal}"
    ".v tr>:first-child{width:3em;padding-right:1em;text-align:right}}";
const std::string_view HTML_STYLE_HASH = "sha256-HhJ6Ok11i7iOQBH7ZYXiPv4ctBAv/bKg11ILsveM+yM=";

namespace {

constexpr int COLOR_MAX = 31;
constexpr int BLINK = 16;
constexpr int TERMINAL_START_COLOR = 7;  // what a terminal shows after a reset
constexpr char BLANK = ' ';

// The colours the parts get, in the order the ANSI screen sets them: a number above 31 sends
// nothing there, so the terminal keeps the colour before it.
class ColorSequence {
 public:
  int Next(int color) {
    if (color >= 0 && color <= COLOR_MAX) {
      current_ = color;
    }
    return current_;
  }

 private:
  int current_ = TERMINAL_START_COLOR;
};

void AppendEscaped(std::string& out, std::string_view cp437) {
  for (const char c : cp437) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default: {
        char utf8[4];
        const int n = EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), utf8);
        out.append(utf8, static_cast<std::size_t>(n));
      }
    }
  }
}

std::string Escaped(std::string_view cp437) {
  std::string out;
  AppendEscaped(out, cp437);
  return out;
}

std::string SpanOpen(int color) {
  std::string tag = "<span class=\"f" + std::to_string(color % BLINK);
  if (color >= BLINK) {
    tag += " b";
  }
  return tag + "\">";
}

// One line of the picture: a span per run of one colour. Blanks look the same in every
// colour, so they join whatever run is open, and trailing blanks are left out.
void AppendLine(std::string& out, const ScreenLine& line, ColorSequence& sequence) {
  std::string text;
  std::vector<int> colors;
  for (const ScreenPart& part : line) {
    text += part.Text;
    colors.insert(colors.end(), part.Text.size(), sequence.Next(part.Color));
  }
  const std::size_t end = text.find_last_not_of(BLANK) + 1;  // 0 for a blank line
  int open = -1;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] != BLANK && colors[i] != open) {
      if (open >= 0) {
        out += "</span>";
      }
      open = colors[i];
      out += SpanOpen(open);
    }
    AppendEscaped(out, std::string_view(&text[i], 1));
  }
  if (open >= 0) {
    out += "</span>";
  }
}

void AppendFigures(std::string& out, const GraphState& graph, const SettingsRecord& record,
                   const std::string& title, const std::string& date,
                   std::string_view figure_name) {
  const int days = DaysShown(record.DaysMode);
  out += "<table class=\"v\"><caption>" + title + ": the figures of the " + std::to_string(days) +
         " days shown, oldest first. " + date + ".</caption>\n";
  out += "<thead><tr><th scope=\"col\">Day</th><th scope=\"col\">" + Escaped(figure_name) +
         "</th></tr></thead>\n<tbody>\n";
  for (int day = 1; day <= days; ++day) {
    const std::size_t slot =
        SLOT_COUNT - static_cast<std::size_t>(days) + static_cast<std::size_t>(day) - 1;
    out += "<tr><th scope=\"row\">" + std::to_string(day) + "</th><td>" +
           std::to_string(graph.HistoryDiffs[slot]) + "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

}  // namespace

std::string HtmlPageBytes(const GraphState& graph, const SettingsRecord& record,
                          std::string_view figure_name) {
  const std::string title = Escaped(TrimRight(TextSlice(graph.TitleLine, 0, TITLE_FIELD_WIDTH)));
  const std::string date = Escaped(TextSlice(graph.TitleLine, TITLE_FIELD_WIDTH));

  std::string out;
  out.reserve(HTML_PAGE_MAX / 4);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src '";
  out += HTML_STYLE_HASH;
  out += "'; base-uri 'none'; form-action 'none'\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + title + " \xE2\x80\x93 " + date + "</title>\n<style>";
  out += HTML_STYLE;
  out += "</style>\n</head>\n<body>\n<main>\n";
  // The picture is for the eye; the table below says the same to everyone else.
  out += "<pre aria-hidden=\"true\">";
  ColorSequence colors;
  const std::vector<ScreenLine> lines = ScreenLines(graph, record);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    AppendLine(out, lines[i], colors);
  }
  out += "</pre>\n";
  AppendFigures(out, graph, record, title, date, figure_name);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

void WriteHtmlScreen(const ScreenJob& job, ScreenEncoders& /*encoders*/) {
  const std::string page = HtmlPageBytes(job.Graph, job.Record, job.Job.Figures);
  // A buffer of the page's own size: the page goes to the disk in one write.
  ScreenFile file(job.Board, ScreenFileName(job, HTML_EXTENSION),
                  std::max<std::size_t>(page.size(), 1));
  file.Write(page);
  file.Close();
}

}  // namespace tovik
