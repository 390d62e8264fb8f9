/*
 * Checks how PcKeyOfConsoleEvent turns a console key event into the PC's pair of character and
 * scan code. A key that has a character gives that character with scan 0, an extended key gives
 * character 0 with its scan code, and an event that stands for no key gives false.
 */
#include "platform/terminal/console_key_event.h"

#include <gtest/gtest.h>

namespace tovik::test {
namespace {

TEST(ConsoleKeyEvent, VirtualKeysCharactersAndModifiers) {
  struct Case {
    const char* name;
    ConsoleKeyEvent event;
    bool key;
    PcKey pc;
  };
  constexpr uint32_t LEFT_ALT = CONSOLE_LEFT_ALT;
  // AltGr arrives as right Alt together with left Ctrl. The pair must yield the typed character,
  // while right Alt without Ctrl counts as Alt and yields a scan code.
  constexpr uint32_t ALT_GR = CONSOLE_RIGHT_ALT | CONSOLE_LEFT_CTRL;
  // Alt with a letter gives the key's own scan code, 0x20 = 32 for D. Alt with a digit gives the
  // scan code plus 118: 2 becomes 120 for '1', and 11 becomes 129 for '0'.
  const Case cases[] = {
      {"a letter", {'D', 0x20, U'd', 0}, true, {'d', 0}},
      {"a capital", {'D', 0x20, U'D', 0x10}, true, {'D', 0}},
      {"Esc with its character", {VIRTUAL_ESCAPE, 1, 27, 0}, true, {27, 0}},
      {"Esc without a character", {VIRTUAL_ESCAPE, 1, 0, 0}, true, {27, 0}},
      {"Enter without a character", {VIRTUAL_RETURN, 0x1C, 0, 0}, true, {13, 0}},
      {"Backspace without a character", {VIRTUAL_BACK, 0x0E, 0, 0}, true, {8, 0}},
      {"Alt with a letter, typed", {'D', 0x20, U'd', LEFT_ALT}, true, {0, 32}},
      {"Alt with a letter, nothing typed", {'C', 0x2E, 0, LEFT_ALT}, true, {0, 46}},
      {"right Alt with a capital", {'Q', 0x10, U'Q', CONSOLE_RIGHT_ALT | 0x10}, true, {0, 16}},
      {"Alt with a digit", {'1', 0x02, U'1', LEFT_ALT}, true, {0, 120}},
      {"Alt with 0", {'0', 0x0B, U'0', LEFT_ALT}, true, {0, 129}},
      {"AltGr types the layout's character", {'Q', 0x10, U'@', ALT_GR}, true, {'@', 0}},
      {"Alt with Esc is Esc", {VIRTUAL_ESCAPE, 1, 0, LEFT_ALT}, true, {27, 0}},
      {"Up", {VIRTUAL_UP, 0x48, 0, 0}, true, {0, SCAN_UP}},
      {"Alt with Up is Up", {VIRTUAL_UP, 0x48, 0, LEFT_ALT}, true, {0, SCAN_UP}},
      {"Page Down", {VIRTUAL_NEXT, 0x51, 0, 0}, true, {0, SCAN_PGDN}},
      {"Delete", {VIRTUAL_DELETE, 0x53, 0, 0}, true, {0, SCAN_DEL}},
      {"F1", {VIRTUAL_F1, 0x3B, 0, 0}, true, {0, SCAN_F1}},
      {"F10", {VIRTUAL_F1 + 9, 0x44, 0, 0}, true, {0, SCAN_F1 + 9}},
      {"F11 by its scan code", {0x7A, 0x57, 0, 0}, true, {0, 0x57}},
      {"Ctrl-C", {'C', 0x2E, 3, CONSOLE_LEFT_CTRL}, true, {3, 0}},
      {"a character of code page 437", {0, 0, U'\u00e4', 0}, true, {132, 0}},
      {"a character code page 437 lacks", {0, 0, U'\u20ac', 0}, false, {}},
      {"Shift alone", {0x10, 0x2A, 0, 0x10}, false, {}},
      {"Alt alone", {0x12, 0x38, 0, LEFT_ALT}, false, {}},
      {"no character and no scan code", {0xFF, 0, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects 0xEE, so a half that is left unfilled shows up.
    PcKey got{0xEE, 0xEE};
    EXPECT_EQ(PcKeyOfConsoleEvent(c.event, &got), c.key);
    if (c.key) {
      EXPECT_EQ(got.Char, c.pc.Char);
      EXPECT_EQ(got.Scan, c.pc.Scan);
    }
  }
}

}  // namespace
}  // namespace tovik::test
