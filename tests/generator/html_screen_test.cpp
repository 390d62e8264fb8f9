#include "generator/screens/html_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "tests/support/graph_screens.h"

namespace tovik::test {
namespace {

const std::string& FULL = UTF8_FULL;
const std::string& HALF = UTF8_HALF;
const std::string& SHADE = UTF8_SHADE;
const std::string& EDGE = UTF8_EDGE;
const std::string& CORNER = UTF8_CORNER;
const std::string& HORIZONTAL = UTF8_HORIZONTAL;

// The lines of the picture, between <pre ...> and </pre>.
std::vector<std::string> PictureLines(const std::string& page) {
  const std::size_t open = page.find("<pre");
  const std::size_t start = page.find('>', open) + 1;
  const std::size_t end = page.find("</pre>", start);
  std::vector<std::string> lines;
  std::size_t from = start;
  // find gives npos, the largest size_t, when no newline is left, so the comparison with end stops
  // the loop in that case too.
  for (std::size_t nl; (nl = page.find('\n', from)) < end; from = nl + 1) {
    lines.push_back(page.substr(from, nl - from));
  }
  // The last line has no newline before the closing tag. A picture with n newlines thus gives n +
  // 1 lines, and an empty one gives a single empty line.
  lines.push_back(page.substr(from, end - from));
  return lines;
}

// A missing opening text gives a readable note that shows up in the failed comparison. If only the
// closing text is missing, end is npos and substr returns the rest of the page.
std::string Between(const std::string& page, const std::string& open, const std::string& close) {
  const std::size_t start = page.find(open);
  if (start == std::string::npos) {
    return "(no " + open + ")";
  }
  const std::size_t end = page.find(close, start + open.size());
  return page.substr(start + open.size(), end - start - open.size());
}

class HtmlScreenTest : public ::testing::Test {
 protected:
  HtmlScreenTest() {
    ApplyDefaults(record_);
    record_.LastRunDate = {2026, 12, 22};
  }

  // Draws graph_ anew from record_ and renders both, so a test must change record_ before this
  // call.
  std::string Page(int32_t today, int32_t goal, uint8_t days_mode = 0) {
    PrepareCallsGraph(graph_, record_, today, goal, days_mode);
    return HtmlPageBytes(graph_, record_, "Calls");
  }

  SettingsRecord record_;
  GraphState graph_;
};

TEST_F(HtmlScreenTest, IsOneDocumentWithItsOwnPolicyAndNoScriptOrOutsideResource) {
  const std::string page = Page(40, 35);
  EXPECT_EQ(page.substr(0, 32), "<!DOCTYPE html>\n<html lang=\"en\">");
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(Between(page, "<style>", "</style>"), HTML_STYLE);
  EXPECT_EQ(Between(page, "Content-Security-Policy\" content=\"", "\">"),
            "default-src 'none'; style-src '" + std::string(HTML_STYLE_HASH) +
                "'; base-uri 'none'; form-action 'none'");
  // The policy must stand before the style it allows.
  EXPECT_LT(page.find("Content-Security-Policy"), page.find("<style>"));
  // A style attribute is banned too: the hash in style-src covers the text of the style element,
  // not attributes, so a browser would ignore it.
  for (const char* banned : {"<script", "src=", "href=", "url(", "@import", "style=\""}) {
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  }
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
}

TEST_F(HtmlScreenTest, TextFromTheRecordIsEscapedAndShownAsItsGlyphs) {
  struct Case {
    const char* name;
    std::string bbs;
    std::string shown;
  };
  // An ampersand is escaped even where it already begins an entity. Byte 0x82 is an accented e in
  // code page 437 and becomes the two UTF-8 bytes C3 A9. The NUL case passes its length, because a
  // string made from the bare literal would end after the A.
  const Case cases[] = {
      {"a script tag", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"an entity stays as typed", "&amp; Co", "&amp;amp; Co"},
      {"quotes", "\"Joe's\"", "&quot;Joe&#39;s&quot;"},
      {"code page 437 letters and glyphs", "\x01 Caf\x82 \x9B\xE1",
       "\xE2\x98\xBA Caf\xC3\xA9 "
       "\xC2\xA2\xC3\x9F"},
      {"a NUL byte shows as a blank", std::string("A\0B", 3), "A B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_.BbsName = c.bbs;
    const std::string page = Page(40, 35);
    EXPECT_EQ(Between(page, "<title>", "</title>"),
              "Calls per day for " + c.shown + " \xE2\x80\x93 Last column is 12/22/2026");
    EXPECT_NE(PictureLines(page)[0].find("Calls per day for " + c.shown), std::string::npos);
    EXPECT_NE(Between(page, "<caption>", "</caption>").find("Calls per day for " + c.shown),
              std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find(std::string(1, '\0')), std::string::npos);
  }
}

TEST_F(HtmlScreenTest, EachLineIsTheAnsiScreensCellsInTheirPartsColors) {
  // Defaults: numbers 14, title 9, ruler 4, date 14, bars 3, goal 9. 40 calls today and goal
  // 35: scale 3, goal row 6 (numbered 36), the last day's bar crossing it.
  const std::vector<std::string> lines = PictureLines(Page(40, 35));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(HTML_SCREEN_LINES));
  // 26 characters of title and 28 blanks put the date in column 55, so its 25 characters end in
  // column 79.
  EXPECT_EQ(lines[0], "<span class=\"f9\">Calls per day for Your BBS" + std::string(28, ' ') +
                          "</span><span class=\"f14\">Last column is 12/22/2026</span>");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " <span class=\"f14\">51</span><span class=\"f4\">" + EDGE + "</span>");
  // Row 6 is numbered 51 - 5 * 3 = 36. Behind the edge, 4 + 9 + 60 + 2 cells fill the 75 columns,
  // and the two bar cells take the goal's colour 9 instead of the bars' 3.
  EXPECT_EQ(lines[7], " <span class=\"f14\">36</span><span class=\"f4\">" + EDGE +
                          "</span><span class=\"f9\">--- </span><span class=\"f14\">Goal: 35 "
                          "</span><span class=\"f9\">" +
                          std::string(60, '-') + FULL + FULL + "</span>");
  EXPECT_EQ(lines[18], "  <span class=\"f14\">3</span><span class=\"f4\">" + EDGE +
                           std::string(73, ' ') + "</span><span class=\"f3\">" + FULL + FULL +
                           "</span>");
  EXPECT_EQ(lines[19], "   <span class=\"f4\">" + CORNER + Repeat(HORIZONTAL, 75) + "</span>");
}

TEST_F(HtmlScreenTest, ColorsBlinkOrCarryAsOnTheAnsiScreen) {
  struct Case {
    const char* name;
    int title, bars;
    std::string title_span, bar_row;  // the title's first span; row 17 after the edge
  };
  // Numbers 16 to 31 are a colour plus 16 for blinking: 28 gives f12 with b. Bars of 20 have the
  // ruler's colour 4, yet the blinking alone starts a new span.
  const Case cases[] = {
      {"blinking colours blink", 28, 20, "<span class=\"f12 b\">",
       "</span><span class=\"f4 b\">" + FULL + FULL + "</span>"},
      {"bright blinking white", 31, 15, "<span class=\"f15 b\">",
       "</span><span class=\"f15\">" + FULL + FULL + "</span>"},
      // A colour above 31 sends nothing: the bars stay in the ruler's colour before them, and
      // the title in the colour a terminal starts with.
      {"numbers above 31 keep the colour before", 99, 32, "<span class=\"f7\">",
       FULL + FULL + "</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_.TitleColor = static_cast<uint8_t>(c.title);
    record_.BarColor = static_cast<uint8_t>(c.bars);
    const std::vector<std::string> lines = PictureLines(Page(3, 0));
    EXPECT_EQ(lines[0].substr(0, c.title_span.size()), c.title_span);
    const std::string& row = lines[18];
    const std::string after_edge = row.substr(row.find(EDGE) + EDGE.size());
    EXPECT_EQ(after_edge, std::string(73, ' ') + c.bar_row);
  }
}

TEST_F(HtmlScreenTest, EveryDayModeShowsItsBarGlyphs) {
  struct Case {
    const char* name;
    uint8_t days_mode;
    std::string row17;  // the end of row 17 with yesterday and today at 3
  };
  // The expected text begins with the end of a span tag, so a bar of an earlier day in this row
  // would fail the comparison.
  const Case cases[] = {
      {"25 days", 0, "\">" + FULL + FULL + " " + FULL + FULL + "</span>"},
      {"37 days", 1, "\">" + HALF + FULL + HALF + FULL + "</span>"},
      {"75 days: day 74 solid, day 75 shaded", 2, "\">" + FULL + SHADE + "</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_.DaysMode = c.days_mode;
    // Slots hold running totals, and a day's figure is the difference from the slot before: 1003 -
    // 1000 and 1006 - 1003 give 3 for yesterday and today, 0 for the days before.
    HistorySlots totals{};
    totals.fill(1000);
    totals[78] = 1003;
    totals[79] = 1006;
    BuildTitleLine(graph_, "Calls per day", record_);
    PrepareCanvas(graph_, totals, 0, record_);
    const std::string row = PictureLines(HtmlPageBytes(graph_, record_, "Calls"))[18];
    // With a shorter row the unsigned subtraction below would wrap and substr would throw.
    ASSERT_GE(row.size(), c.row17.size());
    EXPECT_EQ(row.substr(row.size() - c.row17.size()), c.row17);
  }
}

TEST_F(HtmlScreenTest, TheTableHoldsTheFiguresOfTheDaysDrawn) {
  struct Case {
    const char* name;
    uint8_t days_mode;
    int days;
  };
  const Case cases[] = {{"25 days", 0, 25},
                        {"37 days", 1, 37},
                        {"75 days", 2, 75},
                        {"a day mode out of range draws no day", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_.DaysMode = c.days_mode;
    HistorySlots totals{};
    int32_t running = 500;
    for (std::size_t slot = 0; slot < SLOT_COUNT; ++slot) {
      running += static_cast<int32_t>(slot % 7) * 3;  // slot 80 (index 79) adds 6
      totals[slot] = running;
    }
    BuildTitleLine(graph_, "Calls per day", record_);
    PrepareCanvas(graph_, totals, 0, record_);
    const std::string page = HtmlPageBytes(graph_, record_, "Calls");
    std::string expected;
    for (int day = 1; day <= c.days; ++day) {
      // The days shown are the last of the 80 slots. With 25 days, day 1 is slot 56, whose figure
      // is 55 % 7 * 3 = 18. With 75 days it is slot 6, so slot 1, which has no slot before it,
      // stays out of the table.
      const int slot = 80 - c.days + day;  // 1-based
      expected += "<tr><th scope=\"row\">" + std::to_string(day) + "</th><td>" +
                  std::to_string(((slot - 1) % 7) * 3) + "</td></tr>\n";
    }
    EXPECT_EQ(Between(page, "<tbody>\n", "</tbody>"), expected);
    EXPECT_EQ(Between(page, "<caption>", "</caption>"),
              "Calls per day for Your BBS: the figures of the " + std::to_string(c.days) +
                  " days shown, oldest first. Last column is 12/22/2026.");
    EXPECT_NE(page.find("<th scope=\"col\">Day</th><th scope=\"col\">Calls</th>"),
              std::string::npos);
  }
}

TEST_F(HtmlScreenTest, TheLargestPageFitsItsBudget) {
  // Every cell filled, 4-digit numbers, the longest name of characters that escape longest,
  // the widest figures and colours that change at every part.
  record_.BbsName = std::string(BBS_NAME_MAX, '"');
  record_.DaysMode = 2;
  record_.NumberColor = 30;
  record_.RulerColor = 17;
  record_.BarColor = 29;
  record_.GoalColor = 18;
  HistorySlots totals{};
  for (std::size_t slot = 0; slot < SLOT_COUNT; ++slot) {
    // The last slot holds 79 * 27000000 = 2133000000, just under the int32_t limit of 2147483647;
    // 28000000 a day would overflow.
    totals[slot] = static_cast<int32_t>(slot) * 27000000;  // 27000000 a day: every bar full
  }
  BuildTitleLine(graph_, "Daily messages", record_);
  PrepareCanvas(graph_, totals, 9999, record_);
  const std::string page = HtmlPageBytes(graph_, record_, "Messages");
  EXPECT_LE(page.size(), HTML_PAGE_MAX);
  // 37 pairs and one more shaded cell are the 75 days of this mode, found side by side with no
  // span between them.
  EXPECT_NE(page.find(Repeat(SHADE + FULL, 37) + SHADE), std::string::npos);
}

}  // namespace
}  // namespace tovik::test
