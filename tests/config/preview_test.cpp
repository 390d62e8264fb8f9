#include "config/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/graph_canvas.h"
#include "common/graph_geometry.h"
#include "common/settings_record.h"
#include "common/text_helpers.h"
#include "config/menu/window.h"
#include "platform/terminal/console.h"
#include "tests/support/screen_rows.h"
#include "tests/support/scripted_console.h"

namespace tovik::test {
namespace {

// Readable stand-ins for the code page 437 characters of the preview, so that a failing
// row diffs as text: 219 '#', 222 ']', 177 '%', 179 '|', 192 '+', 196 '='.
std::string Glyphs(std::string row) {
  // The mapping goes one way: a real '#' on the screen reads the same as character 219 afterwards.
  // Checks that need the exact byte use CharAt() or ShownCell() instead.
  for (char& c : row) {
    // The cast is needed because char may be signed; 219 would then be negative and match no case.
    switch (static_cast<uint8_t>(c)) {
      case 219:
        c = '#';
        break;
      case 222:
        c = ']';
        break;
      case 177:
        c = '%';
        break;
      case 179:
        c = '|';
        break;
      case 192:
        c = '+';
        break;
      case 196:
        c = '=';
        break;
      default:
        break;
    }
  }
  return row;
}

// The bar heights each day mode shows, as the listed sample series (data, not the code).
const std::vector<int> SERIES_25 = {5, 4, 3,  8, 8, 6,  7,  8,  11, 11, 6,  8, 9,
                                    9, 7, 13, 8, 9, 11, 10, 13, 14, 10, 13, 14};
const std::vector<int> SERIES_37 = {3, 1,  4,  0,  6, 8,  8,  7,  6,  4,  9,  8,  9,
                                    8, 11, 10, 9,  8, 12, 11, 9,  13, 12, 13, 10, 12,
                                    9, 13, 11, 10, 9, 12, 14, 13, 12, 13, 13};
// No height in the three series is above 16, so the tallest bar starts in row 22 - 16 = 6 and row
// 5 stays free of bars. Rows written out by hand in the tests depend on these values.
const std::vector<int> SERIES_75 = {0,  3,  5,  1,  3,  4,  6,  0,  3,  6,  5,  8,  6,  8,  8,
                                    7,  9,  6,  8,  4,  7,  9,  10, 8,  7,  9,  11, 8,  8,  11,
                                    12, 10, 6,  9,  12, 8,  8,  12, 9,  11, 12, 9,  10, 13, 7,
                                    12, 9,  13, 11, 10, 8,  12, 14, 9,  11, 13, 11, 11, 12, 10,
                                    10, 9,  13, 12, 16, 14, 15, 13, 10, 12, 14, 13, 15, 13, 14};

const char HEX[] = "0123456789ABCDEF";

// What the screen should show: one text row (stand-in glyphs) and one text-colour row (a hex
// digit per cell) per screen row; untouched cells stay blanks in colour 7.
struct Picture {
  // Rows are indexed from 1 as on the screen, so the arrays have one extra entry and index 0 is
  // unused. Columns also count from 1 but are stored from 0, which TextAt() and ColorAt() convert.
  std::array<std::string, SCREEN_HEIGHT + 1> Text;
  std::array<std::string, SCREEN_HEIGHT + 1> Color;
  Picture() {
    Text.fill(std::string(SCREEN_WIDTH, ' '));
    Color.fill(std::string(SCREEN_WIDTH, '7'));
  }
  // Later calls overwrite earlier ones, so the order of calls decides what is on top. There is no
  // clipping: x must be at least 1 and the text must end by column SCREEN_WIDTH.
  void Put(int x, int y, std::string_view text, int color) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      TextAt(x, y, i) = text[i];
      ColorAt(x, y, i) = HEX[color & 15];
    }
  }
  // Column x (from 1) and the i-th after it, of row y.
  char& TextAt(int x, int y, std::size_t i = 0) {
    return Text[static_cast<std::size_t>(y)][static_cast<std::size_t>(x - 1) + i];
  }
  char& ColorAt(int x, int y, std::size_t i = 0) {
    return Color[static_cast<std::size_t>(y)][static_cast<std::size_t>(x - 1) + i];
  }
};

// The settings a case may vary, with the defaults the fixture starts from. Colours must stay
// within 0 to 15, because Expected() uses GoalColor directly as an index into HEX. DaysMode 0, 1
// and 2 select 25, 37 and 75 bars.
struct Look {
  int NumberColor = 14, TitleColor = 9, RulerColor = 4, DateColor = 14, BarColor = 3, GoalColor = 9;
  int DaysMode = 0;
  int32_t Goal = 35;
  std::string Name = "Your BBS";
  bool Avatar = false;
};

// The generated graph of the same look, from the generator's canvas: a history whose days are
// the listed series at the preview's scale, drawn as the screens draw it. The preview leaves
// column 54 of the title row (between the name's field and the date) and columns 1 to 3 of the
// bottom line unwritten, and draws its edge in column 4 also beside a 4-digit number; the days
// of 37, which leave the graph's last column to the goal line, have it blank in the bar colour.
Picture FromCanvas(const Look& look) {
  SettingsRecord record;
  ApplyDefaults(record);
  record.BbsName = look.Name;
  record.DaysMode = static_cast<uint8_t>(look.DaysMode);
  record.LastRunDate = {1999, 12, 31};
  const std::vector<int>& series = look.DaysMode == 0   ? SERIES_25
                                   : look.DaysMode == 1 ? SERIES_37
                                                        : SERIES_75;
  const int scale = PreviewScaleFor(look.Goal);
  HistorySlots totals{};
  int32_t total = 1000;
  const std::size_t first_day = SLOT_COUNT - series.size();
  for (std::size_t slot = 0; slot < SLOT_COUNT; ++slot) {
    if (slot >= first_day) {
      total += series[slot - first_day] * scale;
    }
    totals[slot] = total;
  }
  GraphState graph;
  BuildTitleLine(graph, "Calls per day", record);
  PrepareCanvas(graph, totals, look.Goal, record);
  EXPECT_EQ(graph.GraphScale, scale) << "the screens' scale for the same goal";

  Picture p;
  p.Put(1, 3, TextSlice(graph.TitleLine, 0, 53), look.TitleColor);
  p.Put(55, 3, TextSlice(graph.TitleLine, 54), look.DateColor);
  for (int row = 1; row <= GRAPH_ROWS; ++row) {
    const int y = row + 4;
    p.Put(1, y, ScaleLabel(graph, row), look.NumberColor);
    p.Put(4, y, "|", look.RulerColor);
    std::string canvas = graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
    canvas.resize(GRAPH_WIDTH, ' ');
    if (row != graph.GoalRow) {
      p.Put(5, y, Glyphs(canvas), look.BarColor);
      continue;
    }
    const std::size_t label_end = graph.GoalLabelEnd;
    p.Put(5, y, Glyphs(canvas.substr(0, GOAL_LEAD)), look.GoalColor);
    p.Put(5 + GOAL_LEAD, y, canvas.substr(GOAL_LEAD, label_end - GOAL_LEAD), look.NumberColor);
    p.Put(5 + static_cast<int>(label_end), y, Glyphs(canvas.substr(label_end)), look.GoalColor);
  }
  p.Put(4, 22, Glyphs(TextSlice(BottomLine(), 3)), look.RulerColor);
  p.Put(1, 23, std::string("Data shown is simulated.  AVATAR [O") + (look.Avatar ? "N ]" : "FF]"),
        7);
  return p;
}

class PreviewTest : public testing::Test {
 protected:
  PreviewTest() {
    ApplyDefaults(settings_);
    Use(Look{});
    BuildColorList(colors_);
  }

  void Use(const Look& look) {
    SettingsRecord& s = settings_;
    s.NumberColor = static_cast<uint8_t>(look.NumberColor);
    s.TitleColor = static_cast<uint8_t>(look.TitleColor);
    s.RulerColor = static_cast<uint8_t>(look.RulerColor);
    s.DateColor = static_cast<uint8_t>(look.DateColor);
    s.BarColor = static_cast<uint8_t>(look.BarColor);
    s.GoalColor = static_cast<uint8_t>(look.GoalColor);
    s.DaysMode = static_cast<uint8_t>(look.DaysMode);
    s.CallsGoal = look.Goal;
    s.BbsName = look.Name;
    s.AvatarEnabled = look.Avatar ? 1 : 0;
    scale_ = PreviewScaleFor(look.Goal);
  }

  // The preview of the settings as they are now.
  GraphPreview Preview() { return {screen_, settings_, scale_}; }

  void ExpectScreen(const Picture& p) const {
    for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
      SCOPED_TRACE("row " + std::to_string(y));
      EXPECT_EQ(Glyphs(ScreenRow(screen_, y)), p.Text[static_cast<std::size_t>(y)]);
      EXPECT_EQ(AttrRow(screen_, y), p.Color[static_cast<std::size_t>(y)]);
      EXPECT_EQ(BgRow(screen_, y), std::string(SCREEN_WIDTH, '0'));
    }
  }

  ScriptedConsole console_;
  Console screen_{&console_};
  SettingsRecord settings_;
  uint16_t scale_ = 1;
  ColorChooser colors_;
};

TEST_F(PreviewTest, DefaultsDrawTheWholePreview) {
  DrawPreview(Preview());
  ExpectScreen(FromCanvas(Look{}));
  // The same rows written out, so that a rule shared by the preview and the canvas is checked too.
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 3)),
            "Calls per day for Your BBS                            "
            "Last column is 12/31/1999 ");
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 5)), " 51|" + std::string(76, ' '));
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 9)),
            " 39|                                              ##             ## ##    ## ## ");
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 10)),
            " 36|--- Goal: 35 ---------------------------------##-------------##-##----##-## ");
  EXPECT_EQ(AttrRow(screen_, 10),
            "EEE4999EEEEEEEEEE999999999999999999999999999999999999999999999999999999999999997");
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 21)),
            "  3| ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ");
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 22)), "   +" + std::string(75, '=') + " ");
  EXPECT_EQ(ScreenRow(screen_, 23),
            "Data shown is simulated.  AVATAR [OFF]" + std::string(42, ' '));
  EXPECT_EQ(Glyphs(ScreenRow(screen_, 4)), std::string(80, ' '));
}

TEST_F(PreviewTest, EachDayModeDrawsItsColumns) {
  struct Case {
    const char* name;
    int mode;
    const char* row21;  // the bottom row: every bar of the mode stands on it
  };
  const Case cases[] = {
      {"25 days", 0,
       "  3| ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ## "},
      {"37 days", 1,
       "  3|]#]#]#  ]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#]#  "},
      {"75 days", 2,
       "  3| #%#%#% %#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#% "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_ = Console(&console_);
    Look look;
    look.DaysMode = c.mode;
    look.BarColor = 10;
    Use(look);
    DrawPreview(Preview());
    ExpectScreen(FromCanvas(look));
    EXPECT_EQ(Glyphs(ScreenRow(screen_, 21)), c.row21);
  }
}

TEST_F(PreviewTest, ThirtySevenDaysLeaveColumn79BlankExceptOnTheGoalRow) {
  Look look;
  look.DaysMode = 1;
  Use(look);
  DrawPreview(Preview());
  for (int row = 5; row <= 21; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(CharAt(screen_, 79, row), row == 10 ? '-' : ' ');
  }
  // 75 days fills column 79 with the last bar (entry 75, height 14: rows 8 to 21).
  look.DaysMode = 2;
  Use(look);
  DrawPreview(Preview());
  EXPECT_EQ(CharAt(screen_, 79, 8), 177);
  EXPECT_EQ(CharAt(screen_, 79, 7), ' ');
}

TEST_F(PreviewTest, GoalExamplesPlaceTheLineAndItsLabel) {
  struct Case {
    int32_t goal;
    int scale;
    int row;         // 0: no goal line
    int dash_start;  // first column after the label
  };
  const Case cases[] = {
      {0, 1, 0, 0},    {9, 1, 13, 17},  {10, 1, 12, 18},  {16, 1, 6, 18},   {33, 2, 5, 18},
      {35, 3, 10, 18}, {100, 6, 5, 19}, {986, 59, 5, 19}, {990, 59, 5, 19}, {999, 59, 5, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("goal " + std::to_string(c.goal));
    screen_ = Console(&console_);
    Look look;
    look.Goal = c.goal;
    look.GoalColor = 12;
    look.NumberColor = 11;
    look.DaysMode = 2;
    Use(look);
    EXPECT_EQ(scale_, c.scale);
    DrawPreview(Preview());
    ExpectScreen(FromCanvas(look));
    EXPECT_EQ(ScreenText(screen_, 1, 21, 3), (c.scale < 10 ? "  " : " ") + std::to_string(c.scale));
    for (int row = 5; row <= 21; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      const bool goal_row = row == c.row;
      EXPECT_EQ(ScreenText(screen_, 8, row, 7) == " Goal: ", goal_row);
      EXPECT_EQ(AttrAt(screen_, 79, row) & 15, goal_row ? 12 : 3);
    }
    if (c.row != 0) {
      EXPECT_EQ(ScreenText(screen_, 15, c.row, c.dash_start - 15), std::to_string(c.goal) + " ");
      EXPECT_EQ(AttrAt(screen_, c.dash_start - 1, c.row), 11);
      EXPECT_EQ(AttrAt(screen_, c.dash_start, c.row), 12);
      EXPECT_EQ(CharAt(screen_, 80, c.row), ' ');
      EXPECT_EQ(AttrAt(screen_, 80, c.row), 7);
    }
  }
}

TEST_F(PreviewTest, FourDigitTopNumberYieldsColumn4ToTheRulerOnlyInAFullRedraw) {
  Look look;
  look.Goal = 986;
  Use(look);
  DrawPreview(Preview());
  EXPECT_EQ(Glyphs(ScreenText(screen_, 1, 5, 5)), "100|-");  // row 5 is also the goal row
  EXPECT_EQ(Glyphs(ScreenText(screen_, 1, 6, 4)), "944|");
  DrawScaleNumbers(Preview());  // a change of the number colour redraws the numbers alone
  EXPECT_EQ(ScreenText(screen_, 1, 5, 4), "1003");
  EXPECT_EQ(Glyphs(ScreenText(screen_, 1, 6, 4)), "944|");
}

TEST_F(PreviewTest, NumbersTooLongForTheirPlaceAreRoundedAsOnTheScreens) {
  // A goal another program wrote, far beyond the prompt's 999: a scale of 11765, whose numbers
  // of six and five digits were cut to their first four (2000 over 1882, 1176 at the bottom).
  Look look;
  look.Goal = 200000;
  Use(look);
  DrawPreview(Preview());
  // Column 4 is the ruler's in a full redraw, as for a top number of 1003.
  EXPECT_EQ(Glyphs(ScreenText(screen_, 1, 6, 4)), "188|");
  EXPECT_EQ(Glyphs(ScreenText(screen_, 1, 21, 4)), "12k|");
  DrawScaleNumbers(Preview());
  EXPECT_EQ(ScreenText(screen_, 1, 5, 4), "200k");
  EXPECT_EQ(ScreenText(screen_, 1, 6, 4), "188k");
  EXPECT_EQ(ScreenText(screen_, 1, 20, 3), "24k");
  EXPECT_EQ(Glyphs(ScreenText(screen_, 1, 21, 4)), "12k|");
}

TEST_F(PreviewTest, GoalLineCrossesABarKeepingItsCharactersInTheGoalColor) {
  Look look;
  look.GoalColor = 12;
  Use(look);
  DrawPreview(Preview());
  // Bar 16 (height 13, rows 9 to 21) begins in column 50; row 10 is the goal row.
  EXPECT_EQ(Glyphs(ScreenText(screen_, 50, 10, 3)), "-##");
  for (int x = 50; x <= 52; ++x) {
    EXPECT_EQ(AttrAt(screen_, x, 10), 12) << x;
  }
  // The row above keeps the bar colour.
  EXPECT_EQ(Glyphs(ScreenText(screen_, 50, 9, 3)), " ##");
  EXPECT_EQ(AttrAt(screen_, 51, 9), 3);
  // Redrawing the line over itself changes nothing.
  const std::vector<uint16_t> before = ScreenCells(screen_);
  DrawGoalLine(Preview());
  EXPECT_EQ(ScreenCells(screen_), before);
}

TEST_F(PreviewTest, LabelCoversTheBarsUnderIt) {
  Look look;
  look.Goal = 5;  // row 17: bars of 5 rows or more reach it
  look.DaysMode = 2;
  look.GoalColor = 12;
  look.NumberColor = 11;
  Use(look);
  DrawPreview(Preview());
  // Entries 1 to 14 in columns 5 to 18: heights 0, 3, 5 under the first three cells; the
  // label covers entries 4 to 12 (bars among them); entries 13 and 14 keep their characters.
  EXPECT_EQ(Glyphs(ScreenText(screen_, 5, 17, 14)), "--% Goal: 5 %#");
  EXPECT_EQ(AttrRow(screen_, 17).substr(4, 14), "CCCBBBBBBBBBCC");
  EXPECT_EQ(Glyphs(ScreenText(screen_, 5, 18, 14)), "  %  #%  #%#%#");
}

TEST_F(PreviewTest, SwitchingDayModesLeavesNoTrace) {
  for (int from = 0; from <= 2; ++from) {
    for (int to = 0; to <= 2; ++to) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      screen_ = Console(&console_);
      Look look;
      look.DaysMode = to;
      Use(look);
      DrawPreview(Preview());
      const std::vector<uint16_t> fresh = ScreenCells(screen_);
      screen_ = Console(&console_);
      look.DaysMode = from;
      Use(look);
      DrawPreview(Preview());
      look.DaysMode = to;
      Use(look);
      DrawPreview(Preview());
      EXPECT_EQ(ScreenCells(screen_), fresh);
    }
  }
}

TEST_F(PreviewTest, UnknownDayModeDrawsNoBars) {
  Look look;
  look.DaysMode = 3;
  Use(look);
  DrawPreview(Preview());
  for (int row = 5; row <= 21; ++row) {
    SCOPED_TRACE(row);
    const std::string graph = ScreenText(screen_, 5, row, 75);
    if (row == 10) {
      EXPECT_EQ(graph, "--- Goal: 35 " + std::string(62, '-'));
    } else {
      EXPECT_EQ(graph, std::string(75, ' '));
      EXPECT_EQ(AttrAt(screen_, 40, row), 7);  // untouched
    }
  }
}

TEST_F(PreviewTest, ShorterBbsNameLeavesNoRemnant) {
  Look look;
  look.Name = std::string(35, 'W');
  Use(look);
  DrawPreview(Preview());
  EXPECT_EQ(ScreenText(screen_, 19, 3, 35), std::string(35, 'W'));
  settings_.BbsName = "Short";
  DrawTitleLine(Preview());
  look.Name = "Short";
  ExpectScreen(FromCanvas(look));
  EXPECT_EQ(ScreenText(screen_, 1, 3, 54), "Calls per day for Short" + std::string(31, ' '));
}

TEST_F(PreviewTest, ElementsRedrawnAloneGiveTheFullPicture) {
  struct Case {
    const char* name;
    std::vector<void (*)(const GraphPreview&)> draws;  // what a change of the colour redraws
    uint8_t SettingsRecord::*color;
  };
  const Case cases[] = {
      // The goal label is in the number colour, and the goal line lies over the bars.
      {"numbers", {DrawScaleNumbers, DrawGoalLine}, &SettingsRecord::NumberColor},
      {"title", {DrawTitleLine}, &SettingsRecord::TitleColor},
      {"date", {DrawDateText}, &SettingsRecord::DateColor},
      {"ruler", {DrawRuler}, &SettingsRecord::RulerColor},
      {"bars", {DrawBars, DrawGoalLine}, &SettingsRecord::BarColor},
      {"goal line", {DrawGoalLine}, &SettingsRecord::GoalColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_ = Console(&console_);
    Use(Look{});
    DrawPreview(Preview());
    const std::vector<uint16_t> before = ScreenCells(screen_);
    settings_.*c.color = 13;
    for (auto draw : c.draws) {
      draw(Preview());
    }
    const std::vector<uint16_t> redrawn = ScreenCells(screen_);
    EXPECT_NE(redrawn, before);
    screen_ = Console(&console_);
    DrawPreview(Preview());
    EXPECT_EQ(redrawn, ScreenCells(screen_));
  }
}

TEST_F(PreviewTest, AvatarNoticeFollowsTheSetting) {
  settings_.AvatarEnabled = 1;
  DrawAvatarLine(Preview());
  EXPECT_EQ(ScreenText(screen_, 1, 23, 39), "Data shown is simulated.  AVATAR [ON ] ");
  settings_.AvatarEnabled = 0;
  DrawAvatarLine(Preview());
  EXPECT_EQ(ScreenText(screen_, 1, 23, 39), "Data shown is simulated.  AVATAR [OFF] ");
  EXPECT_EQ(AttrRow(screen_, 23), std::string(80, '7'));
  settings_.AvatarEnabled = 200;  // any non-zero byte means on
  DrawAvatarLine(Preview());
  EXPECT_EQ(ScreenText(screen_, 36, 23, 4), "N ] ");
}

TEST_F(PreviewTest, GoalsOutsideThePromptRangeStayInsideTheGraph) {
  struct Case {
    int32_t goal;
    uint16_t scale;
    int row;  // 0: no line
  };
  const Case cases[] = {
      {-1, 1, 0},
      {-17, 1, 0},
      {-33, 1, 0},
      {-34, 1, 0},
      {-99, 1, 0},
      {INT32_MIN, 1, 0},
      {1000, 59, 5},
      {1003, 60, 5},
      {65534, 3855, 5},
      {1114094, 65535, 5},
      {2147483647, 65535, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("goal " + std::to_string(c.goal));
    screen_ = Console(&console_);
    Look look;
    look.Goal = c.goal;
    Use(look);
    EXPECT_EQ(scale_, c.scale);
    DrawPreview(Preview());
    for (int row = 5; row <= 21; ++row) {
      EXPECT_EQ(ScreenText(screen_, 8, row, 7) == " Goal: ", row == c.row) << "row " << row;
      EXPECT_EQ(CharAt(screen_, 80, row), ' ') << "row " << row;
    }
    if (c.row != 0) {
      const std::string label = " Goal: " + std::to_string(c.goal) + " ";
      EXPECT_EQ(ScreenText(screen_, 8, c.row, static_cast<int>(label.size())), label);
      EXPECT_EQ(CharAt(screen_, 79, c.row), '-');
    }
    // The rows around the graph are the usual ones.
    EXPECT_EQ(Glyphs(ScreenRow(screen_, 22)), "   +" + std::string(75, '=') + " ");
    EXPECT_EQ(ScreenText(screen_, 1, 23, 10), "Data shown");
    EXPECT_EQ(Glyphs(ScreenRow(screen_, 4)), std::string(80, ' '));
  }
}

TEST_F(PreviewTest, ColorListNamesTheSixteenColors) {
  const WindowSpec& list = colors_.ColorList;
  EXPECT_EQ(list.Left, 60);
  EXPECT_EQ(list.Top, 4);
  EXPECT_EQ(list.Width, 16);
  EXPECT_EQ(list.Height, 18);
  EXPECT_EQ(list.FrameColor, 15);
  EXPECT_EQ(list.LineColor, 14);
  EXPECT_EQ(list.WindowBackground, 1);
  EXPECT_EQ(list.HighlightColor, 0);
  EXPECT_EQ(list.HighlightBackground, 7);
  ASSERT_EQ(list.LineCount, 16);
  ASSERT_NE(list.Lines, nullptr);
  EXPECT_EQ(*list.Lines, (std::vector<std::string>{
                             "Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "Gray",
                             "Dark Gray", "Bright Blue", "Bright Green", "Bright Cyan",
                             "Bright Red", "Bright Magenta", "Yellow", "White"}));
}

TEST_F(PreviewTest, ColorChooserShowsTheListAndRestoresTheScreen) {
  DrawPreview(Preview());
  const std::vector<uint16_t> before = ScreenCells(screen_);
  console_.PushKeys({0, 80, 27});
  EXPECT_EQ(ChooseColor(screen_, colors_, 6), 6);
  EXPECT_EQ(ScreenCells(screen_), before);
  EXPECT_EQ((screen_.TextAttribute() >> 4) & 7, 0);  // background back to black
  // What the terminal showed while the list waited for Esc: Blue highlighted, on line 1
  // Black in yellow on blue, white frame, columns 60 to 75 of rows 4 to 21.
  auto shown_text = [&](int x, int y, int n) { return Glyphs(console_.ShownText(x, y, n)); };
  EXPECT_EQ(console_.ShownCell(60, 4), 0x1F00 | 218);
  EXPECT_EQ(console_.ShownCell(75, 4), 0x1F00 | 191);
  EXPECT_EQ(shown_text(60, 5, 16), "|Black         |");
  EXPECT_EQ(console_.ShownCell(61, 5), 0x1E00 | 'B');
  EXPECT_EQ(shown_text(60, 6, 16), "|Blue          |");
  EXPECT_EQ(console_.ShownCell(61, 6), 0x7000 | 'B');
  EXPECT_EQ(console_.ShownCell(74, 6), 0x7000 | ' ');
  EXPECT_EQ(shown_text(60, 18, 16), "|Bright Magenta|");
  EXPECT_EQ(shown_text(60, 20, 16), "|White         |");
  EXPECT_EQ(console_.ShownCell(60, 21), 0x1F00 | 192);
  EXPECT_EQ(console_.ShownCell(59, 10), before[9 * SCREEN_WIDTH + 58]);
  EXPECT_EQ(console_.ShownCell(76, 10), before[9 * SCREEN_WIDTH + 75]);
}

TEST_F(PreviewTest, ColorChooserReturnsTheChosenLine) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    uint8_t old;
    uint8_t result;
  };
  const Case cases[] = {
      {"Enter on Black", {13}, 9, 0},
      {"Enter on White",
       {0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80,
        0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 13},
       9,
       15},
      {"PgDn to White", {0, 81, 13}, 3, 15},
      {"Down twice to Green", {0, 80, 0, 80, 13}, 3, 2},
      {"Esc", {0, 80, 27}, 9, 9},
      {"Esc keeps a blinking colour", {27}, 28, 28},
      {"Alt with a letter ignored", {0, SCAN_ALT_LETTER['B' - 'A'], 0, 80, 13}, 9, 1},
  };
  DrawPreview(Preview());
  const std::vector<uint16_t> before = ScreenCells(screen_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int key : c.keys) {
      console_.PushKeys({key});
    }
    EXPECT_EQ(ChooseColor(screen_, colors_, c.old), c.result);
    EXPECT_EQ(console_.PendingKeys(), 0u);
    EXPECT_EQ(ScreenCells(screen_), before);
    EXPECT_EQ((screen_.TextAttribute() >> 4) & 7, 0);
  }
}

}  // namespace
}  // namespace tovik::test
