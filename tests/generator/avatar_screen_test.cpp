/*
 * Checks the AVATAR encoder by itself and then the screens built with it. AvatarEncoderState holds
 * the current attribute, foreground plus 16 times background plus 128 for blink; a clear restores
 * it and a reset sets it to 7, so the order of calls matters. Whole screens come from a prepared
 * graph, are split into 20 lines and compared as bytes, where 22 1 selects an attribute, 22 2
 * turns blink on, 25 repeats a character and 12 clears the screen.
 */
#include "generator/screens/avatar_screen.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "tests/support/graph_screens.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) {
    out += static_cast<char>(b);
  }
  return out;
}

TEST(AvatarColor, AttributeOnBackgroundWithBlinkAsItsOwnCode) {
  struct Case {
    const char* name;
    int foreground;
    int background;
    std::string sequence;
    int attribute;
  };
  // 15 on background 7 gives 7 x 16 + 15 = 127. Blink is kept out of the attribute byte that is
  // sent and follows as 22 2, while the state includes it: 17 sends 1 and stores 128 + 1 = 129. Of
  // 200 the low 4 bits are 8, so 8 is sent and 136 stored.
  const Case cases[] = {
      {"yellow on black", 14, 0, B({22, 1, 14}), 14},
      {"blinking blue", 17, 0, B({22, 1, 1, 22, 2}), 129},
      {"white on gray", 15, 7, B({22, 1, 127}), 127},
      {"a background above 7 loses its high bit", 15, 8, B({22, 1, 15}), 15},
      {"blinking white on blue", 31, 1, B({22, 1, 31, 22, 2}), 159},
      {"a number above 31 keeps its low 4 bits and blinks", 200, 0, B({22, 1, 8, 22, 2}), 136},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvatarEncoderState state;
    EXPECT_EQ(
        AvatarColor(state, static_cast<uint8_t>(c.foreground), static_cast<uint8_t>(c.background)),
        c.sequence);
    EXPECT_EQ(state.AvatarAttribute, c.attribute);
  }
}

TEST(AvatarColor, ClearScreenRestoresTheAttributeUnlessItIsThree) {
  AvatarEncoderState state;
  state.AvatarAttribute = 140;
  AvatarInit(state);
  EXPECT_EQ(state.AvatarAttribute, 7);
  EXPECT_EQ(AvatarClearScreen(state), B({12, 22, 1, 7}));
  AvatarColor(state, 3, 0);
  // A clear by itself leaves attribute 3 in the terminal, so with 3 current there is nothing to
  // restore.
  EXPECT_EQ(AvatarClearScreen(state), B({12}));
  AvatarColor(state, 17, 0);
  EXPECT_EQ(AvatarClearScreen(state), B({12, 22, 1, 1, 22, 2}));
  EXPECT_EQ(AvatarReset(state), B({22, 1, 7}));
  EXPECT_EQ(state.AvatarAttribute, 7);
}

// A repeat code takes three bytes, so four equal characters are the first run to gain from it. A
// final run of a character above 127 is coded even when shorter, and 300 is split as 255 + 45
// because the count is a single byte.
TEST(AvatarCompress, RunsOfFourOrMoreAndTheLastRunOfAHighCharacter) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"three equal characters stay", "aaa", "aaa"},
      {"four become a repeat", "aaaa", B({25, 'a', 4})},
      {"75 blanks", std::string(75, ' '), B({25, 32, 75})},
      {"three trailing blanks stay", "x   ", "x   "},
      {"a single high character at the end repeats", "x\xB1", "x" + B({25, 177, 1})},
      {"only the last pair of blocks repeats", "  \xDB\xDB \xDB\xDB",
       "  \xDB\xDB " + B({25, 219, 2})},
      {"counts of 10 and 13 are plain bytes", std::string(13, 'a') + std::string(10, 'b'),
       B({25, 'a', 13, 25, 'b', 10})},
      {"a run longer than 255 is split", std::string(300, 'a'), B({25, 'a', 255, 25, 'a', 45})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AvatarCompress(c.in), c.out);
  }
}

class AvatarScreenTest : public ColorScreenTest {
 protected:
  std::vector<std::string> WriteLines() {
    WriteAvatarScreen(Job(), encoders_);
    return SplitLines(dir_.Read("TOVIK.AVT"));
  }
};

// What AvatarColor sends for the default colours on black: 14 for numbers, 4 for the edge, 3 for
// bars and 9 for the goal.
const std::string NUMBER = B({22, 1, 14});
const std::string RULER = B({22, 1, 4});
const std::string BARS = B({22, 1, 3});
const std::string GOAL = B({22, 1, 9});

// A day is 3 columns wide, a blank and two blocks, so the bar of day 24 starts after 23 x 3 + 1 =
// 70 blanks.
TEST_F(AvatarScreenTest, DefaultColorsGiveTheWorkedBytes) {
  Prepare(40, 0, 0, 40);  // scale 3; bars on days 24 and 25 up to row 4
  const std::vector<std::string> lines = WriteLines();
  ASSERT_EQ(lines.size(), 20u);
  // The title line is not compressed: its 27 blanks stay literal, while the 75 of an empty row
  // become a repeat code.
  EXPECT_EQ(lines[0], B({12, 22, 1, 7, 22, 1, 9}) + "Calls per day for Cool BBS!" +
                          std::string(27, ' ') + B({22, 1, 14}) + "Last column is 3/7/1999");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], NUMBER + " 51" + RULER + "\xB3" + BARS + B({25, 32, 75}));
  // The earlier pair of blocks stays literal, the last one is a repeat code.
  EXPECT_EQ(lines[5], NUMBER + " 42" + RULER + "\xB3" + BARS + B({25, 32, 70}) + "\xDB\xDB " +
                          B({25, 219, 2}));
  EXPECT_EQ(lines[19], B({22, 1, 4, 32, 32, 32, 192, 25, 196, 75, 22, 1, 7}));
  EXPECT_EQ(avatar_.AvatarAttribute, 7);
}

TEST_F(AvatarScreenTest, TheGoalRowIsCompressedWithTheLabelColorsInserted) {
  struct Case {
    const char* name;
    int32_t today;
    int32_t goal;
    uint8_t days_mode;
    std::size_t line;
    const char* label;
    std::string row;  // after the goal colour that follows the edge
  };
  // The label colours cut the row into parts that are compressed one by one: the three leading
  // dashes are too few for a repeat, the dashes after the label are enough.
  const Case cases[] = {
      {"one digit, no bar", 0, 5, 0, 14, "  5",
       "---" + NUMBER + " Goal: 5 " + GOAL + B({25, '-', 63})},
      {"three digits all in the number colour", 0, 120, 0, 4, "120",
       "---" + NUMBER + " Goal: 120 " + GOAL + B({25, '-', 61})},
      {"a bar crossing at the end", 40, 35, 0, 7, " 36",
       "---" + NUMBER + " Goal: 35 " + GOAL + B({25, '-', 60, 25, 219, 2})},
      {"37 days", 0, 35, 1, 7, " 36", "---" + NUMBER + " Goal: 35 " + GOAL + B({25, '-', 62})},
      {"empty rows: the colours alone", 0, 35, 3, 7, " 36", NUMBER + GOAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.today, c.goal, c.days_mode);
    const std::vector<std::string> lines = WriteLines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[c.line], NUMBER + c.label + RULER + "\xB3" + GOAL + c.row);
  }
}

TEST_F(AvatarScreenTest, A75DayRowEndingInABarEndsWithARepeatOfTheShade) {
  Prepare(1, 0, 2);
  const std::vector<std::string> lines = WriteLines();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[18], NUMBER + "  1" + RULER + "\xB3" + BARS + B({25, 32, 74, 25, 177, 1}));
}

TEST_F(AvatarScreenTest, BlinkingColorsAddTheBlinkCode) {
  record_.NumberColor = 30;
  record_.TitleColor = 28;
  Prepare(0, 0);
  const std::vector<std::string> lines = WriteLines();
  ASSERT_EQ(lines.size(), 20u);
  // 12 clears, 22 1 7 restores the attribute, then 28 = 16 + 12 sends 22 1 12 and 22 2: nine
  // bytes.
  EXPECT_EQ(lines[0].substr(0, 9), B({12, 22, 1, 7, 22, 1, 12, 22, 2}));
  EXPECT_EQ(lines[2].substr(0, 5), B({22, 1, 14, 22, 2}));
}

TEST_F(AvatarScreenTest, TheBytesComeFromTheGraphAndEncoderGiven) {
  Prepare(40, 0, 0, 40);
  const std::string written = WriteLines()[5];
  const GraphState given = graph_;
  Prepare(0, 0);
  AvatarColor(avatar_, 28, 0);  // the writer's encoder now holds 140

  AvatarEncoderState state;
  state.AvatarAttribute = 3;  // what a clear leaves: the screen need not select it again
  const std::vector<std::string> lines = SplitLines(AvatarScreenBytes(given, record_, state));
  ASSERT_EQ(lines.size(), 20u);
  // The attribute 3 given in state makes the clear a single byte; a state of 7 would add 22 1 7
  // before the title colour.
  EXPECT_EQ(lines[0].substr(0, 4), B({12, 22, 1, 9}));
  EXPECT_EQ(lines[5], written);
  EXPECT_EQ(state.AvatarAttribute, 7);
  EXPECT_EQ(avatar_.AvatarAttribute, 140);
}

}  // namespace
}  // namespace tovik::test
