/*
 * Drives the one-line editor, the prompts built on it and the text-to-number conversion with
 * scripted keys, then compares results, cells and cursor with expected values. Keys go into
 * console_ before the call under test, because an edit reads them until Enter or Esc. Two views of
 * the screen are checked: console_ gives the picture as it stood when the last key was read, and
 * screen_ gives the cells and attributes after the call has returned. The fixture keeps one
 * console_ across the cases of a table, so a key left unread would become the first key of the
 * next case.
 */
#include "config/menu/line_editor.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "config/menu/window.h"
#include "platform/terminal/console.h"
#include "tests/support/screen_rows.h"
#include "tests/support/scripted_console.h"

namespace tovik::test {
namespace {

constexpr char FILL = '\xB1';

// Builds the expected look of a field: the text, then FILL up to the width. Filled("abc", 5) is
// "abc" and two fill characters; a text longer than the width would be cut, since resize works
// both ways.
std::string Filled(std::string s, std::size_t width) {
  s.resize(width, FILL);
  return s;
}

class LineEditorTest : public testing::Test {
 protected:
  // Hands the codes over one at a time, so the 0 and the scan code of an extended key arrive in
  // separate PushKeys calls.
  void Push(const std::vector<int>& keys) {
    for (int k : keys) {
      console_.PushKeys({k});
    }
  }

  ScriptedConsole console_;
  // The order of these members matters: screen_ takes the address of console_, and field_ is built
  // from screen_, so each must be declared after the one it uses.
  Console screen_{&console_};
  EditSurface field_{screen_, FILL};  // as the menu screen hands it
};

TEST_F(LineEditorTest, KeysOfTheEditor) {
  struct Case {
    const char* name;
    const char* initial;
    int width;
    std::vector<int> keys;  // Enter (or Esc) included
    std::string result;
    std::string field;  // the field's columns when the last key is read
    int cursor;         // the cursor's column then; the field starts in column 10
  };
  // The cursor starts just after the text, or on the last column when the text fills the field:
  // "abc" gives 10 + 3 = 13 in a field of 5, but 10 + 2 = 12 in a field of 3. That is why
  // overwriting with a, b, c, d in a field of 3 ends as "abd": the cursor cannot leave the third
  // column, so d replaces c. In the Esc row the field still shows "qbc" at the last key, while the
  // result is the initial "abc".
  const Case cases[] = {
      {"enter without edits", "abc", 5, {CHAR_ENTER}, "abc", Filled("abc", 5), 13},
      {"full field starts on its last character", "abc", 3, {CHAR_ENTER}, "abc", "abc", 12},
      {"end and right stop on the last character of a full field",
       "abc",
       3,
       {0, SCAN_HOME, 0, SCAN_END, 0, SCAN_RIGHT, 0, SCAN_RIGHT, CHAR_ENTER},
       "abc",
       "abc",
       12},
      {"overwrite in a full field replaces the last character",
       "abc",
       3,
       {'x', 'y', CHAR_ENTER},
       "aby",
       "aby",
       12},
      {"insert in a full field is ignored",
       "abc",
       3,
       {0, SCAN_INS, 'x', 0, SCAN_HOME, 'y', CHAR_ENTER},
       "abc",
       "abc",
       10},
      {"insert after a deletion",
       "abc",
       3,
       {0, SCAN_INS, 0, SCAN_HOME, 0, SCAN_DEL, 'x', CHAR_ENTER},
       "xbc",
       "xbc",
       11},
      {"insert four into an empty field of three",
       "",
       3,
       {0, SCAN_INS, 'a', 'b', 'c', 'd', CHAR_ENTER},
       "abc",
       "abc",
       12},
      {"overwrite four into an empty field of three",
       "",
       3,
       {'a', 'b', 'c', 'd', CHAR_ENTER},
       "abd",
       "abd",
       12},
      {"right rests just after the end",
       "ab",
       5,
       {0, SCAN_HOME, 0, SCAN_RIGHT, 0, SCAN_RIGHT, 0, SCAN_RIGHT, CHAR_ENTER},
       "ab",
       Filled("ab", 5),
       12},
      {"left stops at the first column",
       "ab",
       5,
       {0, SCAN_LEFT, 0, SCAN_LEFT, 0, SCAN_LEFT, 0, SCAN_LEFT, CHAR_ENTER},
       "ab",
       Filled("ab", 5),
       10},
      {"end goes after the text",
       "ab",
       5,
       {0, SCAN_HOME, 0, SCAN_END, CHAR_ENTER},
       "ab",
       Filled("ab", 5),
       12},
      {"overwrite in the middle",
       "abcd",
       6,
       {0, SCAN_HOME, 0, SCAN_RIGHT, 'X', CHAR_ENTER},
       "aXcd",
       Filled("aXcd", 6),
       12},
      {"insert in the middle",
       "abcd",
       6,
       {0, SCAN_INS, 0, SCAN_HOME, 0, SCAN_RIGHT, 'X', CHAR_ENTER},
       "aXbcd",
       Filled("aXbcd", 6),
       12},
      {"backspace at the first column does nothing",
       "abc",
       5,
       {0, SCAN_HOME, CHAR_BACKSPACE, CHAR_ENTER},
       "abc",
       Filled("abc", 5),
       10},
      {"del after the end deletes nothing",
       "abc",
       5,
       {0, SCAN_DEL, CHAR_ENTER},
       "abc",
       Filled("abc", 5),
       13},
      {"backspace redraws the freed column with the fill",
       "abc",
       5,
       {CHAR_BACKSPACE, CHAR_ENTER},
       "ab",
       Filled("ab", 5),
       12},
      {"del in the middle redraws",
       "abc",
       5,
       {0, SCAN_HOME, 0, SCAN_DEL, CHAR_ENTER},
       "bc",
       Filled("bc", 5),
       10},
      {"del at the end of a full field",
       "abc",
       3,
       {0, SCAN_DEL, CHAR_ENTER},
       "ab",
       Filled("ab", 3),
       12},
      {"esc gives back the initial text",
       "abc",
       5,
       {'x', CHAR_BACKSPACE, 0, SCAN_HOME, 'q', CHAR_ESC},
       "abc",
       Filled("qbc", 5),
       11},
      {"control characters ignored, 31 and 255 typed",
       "",
       5,
       {1, 7, 9, 30, 31, 255, CHAR_ENTER},
       "\x1F\xFF",
       Filled("\x1F\xFF", 5),
       12},
      {"other extended keys ignored",
       "ab",
       5,
       {0, 59, 0, 72, 0, 80, 0, 73, CHAR_ENTER},
       "ab",
       Filled("ab", 5),
       12},
      {"alt with a letter ignored",
       "ab",
       5,
       {0, SCAN_ALT_LETTER['B' - 'A'], 0, SCAN_ALT_LETTER['Q' - 'A'], CHAR_ENTER},
       "ab",
       Filled("ab", 5),
       12},
      {"typing on the last column keeps the cursor there",
       "ab",
       3,
       {'c', 'd', 'e', CHAR_ENTER},
       "abe",
       "abe",
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Console on the same backend gives blank cells in colour 7 on 0, which the checks
    // beside the field rely on; text from an earlier, wider case would otherwise still be there.
    screen_ = Console(&console_);
    screen_.GotoXY(10, 5);
    Push(c.keys);
    EXPECT_EQ(EditLine(field_, c.initial, c.width, 14, 4), c.result);
    EXPECT_EQ(console_.ShownText(10, 5, c.width), c.field);
    EXPECT_EQ(console_.CursorX(), c.cursor);
    EXPECT_EQ(console_.CursorY(), 5);
    EXPECT_EQ(screen_.ReadCell(10 + c.width, 5), 0x0720);  // nothing right of the field
    EXPECT_EQ(screen_.ReadCell(9, 5), 0x0720);
    EXPECT_EQ(AttrAt(screen_, 10, 5), Attr(14, 4));
    // The field is drawn in 14 on 4, but those colours must not remain the current attribute for
    // whatever the caller writes next.
    EXPECT_EQ(screen_.TextAttribute(), Attr(7, 0));
    EXPECT_EQ(console_.PendingKeys(), 0u);
  }
}

TEST_F(LineEditorTest, EnterAndEscLeaveTheCursorWhereTheyShould) {
  screen_.GotoXY(10, 5);
  Push({'x', CHAR_ENTER});
  EditLine(field_, "ab", 6, 7, 0);
  EXPECT_EQ(screen_.WhereX(), 13);  // X0 + L
  screen_.GotoXY(10, 6);
  // The text is "abxyz" when Esc is read, so the cursor stands in column 15; Esc has to bring it
  // back to the field's first column, 10.
  Push({'x', 'y', 'z', CHAR_ESC});
  EditLine(field_, "ab", 6, 7, 0);
  EXPECT_EQ(screen_.WhereX(), 10);
  EXPECT_EQ(screen_.WhereY(), 6);
}

TEST_F(LineEditorTest, FillIsABlankAtStart) {
  // On a blank screen this test would pass even if the editor never drew the empty columns, so the
  // cells get other contents first.
  FillPattern(screen_);
  screen_.GotoXY(5, 5);
  Push({CHAR_BACKSPACE, CHAR_ENTER});
  // A surface made from the screen alone, with no fill given, pads with blanks. Backspace cuts
  // "xy" to "x", which leaves three columns to pad.
  EditLine({screen_}, "xy", 4, 15, 1);
  EXPECT_EQ(ScreenText(screen_, 5, 5, 4), "x   ");
}

TEST_F(LineEditorTest, InsToggleChangesTheCursorShape) {
  screen_.GotoXY(10, 5);
  Push({0, SCAN_INS, 'a'});
  // The second Ins undoes the first, so the wait for Enter happens in overwrite mode with the
  // normal shape. The next call presses Ins once and must end with the block.
  Push({0, SCAN_INS, CHAR_ENTER});
  // Check the shape at each key through the keys the console presents before.
  EditLine(field_, "", 5, 7, 0);
  EXPECT_EQ(console_.Shape(), CursorShape::NORMAL);
  screen_.GotoXY(10, 5);
  Push({0, SCAN_INS, CHAR_ENTER});
  EditLine(field_, "", 5, 7, 0);
  EXPECT_EQ(console_.Shape(), CursorShape::BLOCK);
  // Every call starts in overwrite mode with the underline.
  screen_.GotoXY(10, 5);
  Push({CHAR_ENTER});
  EditLine(field_, "", 5, 7, 0);
  EXPECT_EQ(console_.Shape(), CursorShape::NORMAL);
  CursorOff(screen_);
  EXPECT_EQ(screen_.CurrentCursorShape(), CursorShape::HIDDEN);
}

TEST(CursorShapes, BothVideoModes) {
  for (int mode : {3, 7}) {
    SCOPED_TRACE(mode);
    ScriptedConsole backend(mode);
    Console console(&backend);
    // The block comes before the underline so that NORMAL has to be set by the call and cannot
    // simply be left over from the start.
    CursorHalfBlock(console);
    EXPECT_EQ(console.CurrentCursorShape(), CursorShape::BLOCK);
    CursorUnderline(console);
    EXPECT_EQ(console.CurrentCursorShape(), CursorShape::NORMAL);
    CursorOff(console);
    EXPECT_EQ(console.CurrentCursorShape(), CursorShape::HIDDEN);
  }
}

// A path of 79 characters in a field of 35: the field scrolls, nothing is written past it.
TEST_F(LineEditorTest, LongTextScrollsInsideTheField) {
  std::string path = "C:\\";
  // Adds 76 letters, running from A to Z and round again. Neighbouring characters differ, so a
  // view scrolled one column too far or too short shows a different text.
  for (char c = 'A'; path.size() < 79; c = c == 'Z' ? 'A' : static_cast<char>(c + 1)) {
    path.push_back(c);
  }
  ASSERT_EQ(path.size(), 79u);
  FillPattern(screen_);
  const std::vector<uint16_t> before = ScreenCells(screen_);
  // Compares the whole screen with the copy taken before the first edit, skipping only row 9,
  // columns 33 to 67, the 35 columns of the field. Cells are stored row by row while coordinates
  // start at 1, hence (y - 1) * SCREEN_WIDTH + x - 1.
  const auto outside_field_unchanged = [&] {
    const std::vector<uint16_t> now = ScreenCells(screen_);
    for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
      for (int x = 1; x <= SCREEN_WIDTH; ++x) {
        if (y == 9 && x >= 33 && x <= 67) {
          continue;
        }
        const std::size_t i = static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x - 1);
        if (now[i] != before[i]) {
          return false;
        }
      }
    }
    return true;
  };

  // At first the view ends with the text and the cursor rests on its last character.
  screen_.GotoXY(33, 9);
  Push({CHAR_ENTER});
  EXPECT_EQ(EditLine(field_, path, 35, 14, 4), path);
  // 79 characters less the 35 visible ones leave 44 scrolled off to the left.
  EXPECT_EQ(console_.ShownText(33, 9, 35), path.substr(44));
  EXPECT_EQ(console_.CursorX(), 67);
  EXPECT_TRUE(outside_field_unchanged());

  // Home shows the start; overwrite replaces, insert is refused while the text is at its
  // initial length and allowed after a deletion.
  screen_.GotoXY(33, 9);
  // Step by step: D replaces C, x is refused because the text still has 79 characters, Del removes
  // the colon, and Z goes into the freed place. The cursor is then on the third character, column
  // 33 + 2 = 35.
  Push({0, SCAN_HOME, 'D', 0, SCAN_INS, 'x', 0, SCAN_DEL, 'Z', CHAR_ENTER});
  const std::string edited = "DZ" + path.substr(2);
  EXPECT_EQ(EditLine(field_, path, 35, 14, 4), edited);
  EXPECT_EQ(console_.ShownText(33, 9, 35), edited.substr(0, 35));
  EXPECT_EQ(console_.CursorX(), 35);
  EXPECT_TRUE(outside_field_unchanged());

  // Walking right past the field's edge scrolls by one column per step.
  screen_.GotoXY(33, 9);
  std::vector<int> keys = {0, SCAN_HOME};
  for (int i = 0; i < 40; ++i) {
    keys.insert(keys.end(), {0, SCAN_RIGHT});
  }
  keys.push_back(CHAR_ENTER);
  Push(keys);
  EXPECT_EQ(EditLine(field_, path, 35, 14, 4), path);
  // After 40 steps the cursor is on index 40. It stays in the field's last column, 34 columns
  // after the first, so the view starts at index 40 - 34 = 6.
  EXPECT_EQ(console_.ShownText(33, 9, 35), path.substr(6, 35));
  EXPECT_EQ(console_.CursorX(), 67);

  // Deleting from the end shrinks the view back so the text ends in the field.
  screen_.GotoXY(33, 9);
  keys.clear();
  for (int i = 0; i < 50; ++i) {
    keys.push_back(CHAR_BACKSPACE);
  }
  keys.push_back(CHAR_ENTER);
  Push(keys);
  // The cursor starts on the last character, not after it, so Backspace removes the characters
  // before it and the last one survives. Fifty deletions take indexes 28 to 77, leaving 28 + 1 =
  // 29 characters, fewer than the field's 35, so the view is back at the start with 6 columns of
  // fill.
  EXPECT_EQ(EditLine(field_, path, 35, 14, 4), path.substr(0, 28) + path.substr(78));
  EXPECT_EQ(console_.ShownText(33, 9, 35), Filled(path.substr(0, 28) + path.substr(78), 35));
  EXPECT_TRUE(outside_field_unchanged());
}

TEST_F(LineEditorTest, RandomKeysNeverWriteOutsideTheField) {
  // The standard fixes the output of mt19937 for a given seed, and the values are reduced with %
  // instead of a library distribution, so a failing round can be repeated anywhere.
  std::mt19937 rng(777);
  // 72 and 80 are extended keys the editor ignores; they are mixed in to show that they write
  // nothing.
  const int scans[] = {SCAN_LEFT, SCAN_RIGHT, SCAN_HOME, SCAN_END, SCAN_INS, SCAN_DEL, 72, 80};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    screen_ = Console(&console_);
    FillPattern(screen_);
    const std::vector<uint16_t> before = ScreenCells(screen_);
    // Widths run from 1 to 40, so a field starting in column 20 ends in column 59 at the latest
    // and always has cells to its right to check. The initial text of 0 to 89 characters may be
    // shorter or longer than the field.
    const int width = 1 + static_cast<int>(rng() % 40);
    const std::string initial(rng() % 90, 'k');
    for (int k = 0; k < 300; ++k) {
      if (rng() % 3 == 0) {
        console_.PushKeys({0, scans[rng() % 8]});
      } else {
        int ch = static_cast<int>(rng() % 256);
        // A 0 would make the next code part of an extended key, and Enter or Esc would end the
        // edit early and leave the remaining keys to the next round. Backspace takes their place,
        // which also keeps freeing room for insertions.
        if (ch == 0 || ch == CHAR_ENTER || ch == CHAR_ESC) {
          ch = CHAR_BACKSPACE;
        }
        console_.PushKeys({ch});
      }
    }
    console_.PushKeys({CHAR_ENTER});
    screen_.GotoXY(20, 12);
    const std::string result = EditLine(field_, initial, width, 3, 2);
    // The text may grow to the field's width or to its own initial length, whichever is larger: an
    // empty text in a field of 40 can reach 40, and one of 60 in a field of 10 stays within 60.
    EXPECT_LE(result.size(), std::max(static_cast<std::size_t>(width), initial.size()));
    const std::vector<uint16_t> now = ScreenCells(screen_);
    for (std::size_t i = 0; i < now.size(); ++i) {
      // Turns the index back into coordinates that start at 1: cell 899 is 11 rows of 80 plus 19,
      // so column 20 of row 12, the field's first cell.
      const int x = static_cast<int>(i % SCREEN_WIDTH) + 1;
      const int y = static_cast<int>(i / SCREEN_WIDTH) + 1;
      if (y == 12 && x >= 20 && x < 20 + width) {
        continue;
      }
      EXPECT_EQ(now[i], before[i]) << "cell " << x << "," << y;
    }
  }
}

TEST(ConvertNumber, Conversions) {
  struct Case {
    const char* text;
    int32_t value;
    uint16_t error;
  };
  // The error is 0 on success, otherwise the position, counted from 1, of the character that
  // stopped the conversion, and the value is then 0. "12a" stops at 3, and a text that ends too
  // soon stops one past its end, as "-" does at 2. An overflow is reported at the digit that
  // causes it, so 99999999999 stops at 10. Hexadecimal may fill all 32 bits, which makes $FFFFFFFF
  // equal to -1, while decimal -2147483648 is refused at 11.
  const Case cases[] = {
      {"42", 42, 0},
      {"  42", 42, 0},
      {"\t5", 5, 0},
      {"007", 7, 0},
      {"+7", 7, 0},
      {"-99", -99, 0},
      {"0", 0, 0},
      {"", 0, 1},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"- 5", 0, 2},
      {"12a", 0, 3},
      {"12 ", 0, 3},
      {"abc", 0, 1},
      {"1.5", 0, 2},
      {"++1", 0, 2},
      {"$ff", 255, 0},
      {"$FF", 255, 0},
      {"$fF", 255, 0},
      {"-$10", -16, 0},
      {"+$a", 10, 0},
      {"$", 0, 2},
      {"$g", 0, 2},
      {"$ 1", 0, 2},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$80000000", INT32_MIN, 0},
      {"$0000000000FF", 255, 0},
      {"$100000000", 0, 10},
      {"2147483647", INT32_MAX, 0},
      {"-2147483647", -INT32_MAX, 0},
      {"2147483648", 0, 10},
      {"-2147483648", 0, 11},
      {"99999999999", 0, 10},
      {"  -12x", 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a code no row expects, so a conversion that forgot to set the error on success
    // would be noticed.
    uint16_t error = 77;
    EXPECT_EQ(ConvertNumber(c.text, error), c.value);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(LineEditorTest, EditNumberFlagsValuesOutsideTheBounds) {
  struct Case {
    const char* typed;
    int32_t value;
    uint16_t error;
  };
  // The bounds are 1 and 3. A number outside them is still returned, with error 1, whereas a text
  // that does not convert gives 0 and its position. Error 1 alone therefore does not tell "5" from
  // "z"; the value has to be looked at too.
  const Case cases[] = {{"2", 2, 0},   {"1", 1, 0}, {"3", 3, 0}, {"5", 5, 1},
                        {"-1", -1, 1}, {"z", 0, 1}, {"4z", 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    screen_.GotoXY(10, 5);
    // The first Backspace removes the initial "0"; the other two find the cursor in the first
    // column and do nothing.
    console_.PushKeys({CHAR_BACKSPACE, CHAR_BACKSPACE, CHAR_BACKSPACE});
    console_.PushText(c.typed);
    console_.PushKeys({CHAR_ENTER});
    uint16_t error = 99;
    EXPECT_EQ(EditNumber(field_, "0", 3, 1, 3, 7, 0, error), c.value);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(LineEditorTest, PromptGeometry) {
  struct Case {
    const char* label;
    uint8_t width;
    int right;        // the window's right frame
    int field_start;  // and its field's columns
  };
  // The label starts in column 11, right of the frame, and one blank separates it from the field.
  // "Calls goal:" has 11 characters, so its field starts at 11 + 11 + 1 = 23 and the right frame
  // is at 23 + 3 = 26. An empty label takes no blank either, and the field starts at 11.
  const Case cases[] = {
      {"New output directory:", 35, 68, 33}, {"Calls goal:", 3, 26, 23}, {"", 5, 16, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    screen_ = Console(&console_);
    FillPattern(screen_);
    const std::vector<uint16_t> before = ScreenCells(screen_);
    console_.PushKeys({CHAR_ENTER});
    EXPECT_EQ(PromptText(field_, c.label, "AB", 10, 8, c.width, 14, 4), "AB");
    // What the prompt showed while it waited.
    const uint16_t frame = static_cast<uint16_t>(Attr(14, 4) << 8);
    EXPECT_EQ(console_.ShownCell(10, 8), frame | 218);
    EXPECT_EQ(console_.ShownCell(c.right, 8), frame | 191);
    EXPECT_EQ(console_.ShownCell(10, 9), frame | 179);
    EXPECT_EQ(console_.ShownCell(c.right, 9), frame | 179);
    EXPECT_EQ(console_.ShownCell(10, 10), frame | 192);
    EXPECT_EQ(console_.ShownCell(c.right, 10), frame | 217);
    EXPECT_EQ(console_.ShownCell(c.right + 1, 9),
              before[static_cast<std::size_t>(8 * SCREEN_WIDTH + c.right)]);  // outside kept
    const std::string label = c.label;
    EXPECT_EQ(console_.ShownText(11, 9, static_cast<int>(label.size())), label);
    // Without a label the column before the field is the left frame itself, so there is no blank
    // to check.
    if (!label.empty()) {
      EXPECT_EQ(console_.ShownCell(c.field_start - 1, 9), frame | ' ');
    }
    EXPECT_EQ(console_.ShownText(c.field_start, 9, c.width), Filled("AB", c.width));
    EXPECT_EQ(c.field_start + c.width, c.right);
    EXPECT_EQ(console_.CursorX(), c.field_start + 2);
    EXPECT_EQ(console_.CursorY(), 9);
    // Afterwards: the screen restored, the cursor hidden, colour 7 on 0.
    EXPECT_EQ(ScreenCells(screen_), before);
    EXPECT_EQ(screen_.CurrentCursorShape(), CursorShape::HIDDEN);
    EXPECT_EQ(screen_.TextAttribute(), Attr(7, 0));
  }
}

TEST_F(LineEditorTest, PromptTextEscGivesTheInitialText) {
  console_.PushText("new");
  console_.PushKeys({CHAR_ESC});
  EXPECT_EQ(PromptText(field_, "BBS Name:", "Old BBS", 10, 8, 35, 14, 4), "Old BBS");
  // The cursor starts after "Old BBS", so even in overwrite mode the typed characters are
  // appended.
  console_.PushText("!!");
  console_.PushKeys({CHAR_ENTER});
  EXPECT_EQ(PromptText(field_, "BBS Name:", "Old BBS", 10, 8, 35, 14, 4), "Old BBS!!");
}

TEST_F(LineEditorTest, PromptNumberResults) {
  struct Case {
    const char* name;
    int32_t value;
    std::vector<int> keys;
    int32_t result;
  };
  // A text that does not convert gives 0: "12 " fails on its trailing blank, while the leading one
  // in " 4" is skipped. Rows starting from 0 press Backspace first because the field already holds
  // that digit. In three columns 1, 2, 3, 4 become 124, the 4 replacing the 3. The lowest value
  // must survive a plain Enter although ConvertNumber refuses its decimal text, and 12345 stays
  // whole although only three columns show.
  const Case cases[] = {
      {"unchanged", 35, {CHAR_ENTER}, 35},
      {"esc", 35, {CHAR_BACKSPACE, '9', CHAR_ESC}, 35},
      {"empty", 35, {CHAR_BACKSPACE, CHAR_BACKSPACE, CHAR_ENTER}, 0},
      {"letters", 35, {CHAR_BACKSPACE, CHAR_BACKSPACE, 'a', 'b', CHAR_ENTER}, 0},
      {"digits then a blank", 0, {CHAR_BACKSPACE, '1', '2', ' ', CHAR_ENTER}, 0},
      {"leading blank", 0, {CHAR_BACKSPACE, ' ', '4', CHAR_ENTER}, 4},
      {"sign", 0, {CHAR_BACKSPACE, '-', '9', '9', CHAR_ENTER}, -99},
      {"hexadecimal", 0, {CHAR_BACKSPACE, '$', 'f', 'F', CHAR_ENTER}, 255},
      {"three columns at most", 0, {CHAR_BACKSPACE, '1', '2', '3', '4', CHAR_ENTER}, 124},
      {"negative initial value", -5, {CHAR_ENTER}, -5},
      {"initial value wider than the field", 12345, {CHAR_ENTER}, 12345},
      {"lowest value kept on esc", INT32_MIN, {CHAR_BACKSPACE, '7', CHAR_ESC}, INT32_MIN},
      {"lowest value kept on enter", INT32_MIN, {CHAR_ENTER}, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Push(c.keys);
    EXPECT_EQ(PromptNumber(field_, "Calls goal:", c.value, 10, 8, 3, 14, 4), c.result);
    EXPECT_EQ(console_.PendingKeys(), 0u);
  }
}

}  // namespace
}  // namespace tovik::test
