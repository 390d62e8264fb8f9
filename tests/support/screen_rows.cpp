/*
 * Turns console cells into strings and numbers that tests can compare, and fills a screen with a
 * test pattern. A cell is 16 bits, the character in the low byte and the attribute in the high
 * byte, and coordinates count from 1. The row functions read through CharAt and AttrAt;
 * FillPattern alone writes.
 */
#include "tests/support/screen_rows.h"

namespace tovik::test {

uint8_t CharAt(const Console& console, int x, int y) {
  return static_cast<uint8_t>(console.ReadCell(x, y) & 0xFF);
}
uint8_t AttrAt(const Console& console, int x, int y) {
  return static_cast<uint8_t>(console.ReadCell(x, y) >> 8);
}

// Attr(15, 1) is 0x1F. Keep fg within 0 to 15, or its bits spill into the background; a bg of 8 or
// more sets the blink bit.
uint8_t Attr(int fg, int bg) { return static_cast<uint8_t>(bg << 4 | fg); }

std::vector<uint16_t> ScreenCells(const Console& console) {
  std::vector<uint16_t> cells;
  for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
    for (int x = 1; x <= SCREEN_WIDTH; ++x) {
      cells.push_back(console.ReadCell(x, y));
    }
  }
  return cells;
}

// Cell (1, 1) gets 'E' with attribute 20, so 0x1445. A step right adds 1 to the letter and 7 to
// the attribute, a step down 3 and 13, each wrapping round.
void FillPattern(Console& console) {
  for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
    for (int x = 1; x <= SCREEN_WIDTH; ++x) {
      const int ch = 'A' + (x + 3 * y) % 26;
      const int attr = (x * 7 + y * 13) % 256;
      console.WriteCell(x, y, static_cast<uint16_t>(attr << 8 | ch));
    }
  }
}

std::string ScreenText(const Console& console, int x, int y, int count) {
  std::string text;
  for (int i = 0; i < count && x + i <= SCREEN_WIDTH; ++i) {
    text.push_back(static_cast<char>(CharAt(console, x + i, y)));
  }
  return text;
}

std::string ScreenRow(const Console& console, int y) {
  return ScreenText(console, 1, y, SCREEN_WIDTH);
}

std::string AttrRow(const Console& console, int y, const AttrLegend& legend) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string row;
  for (int x = 1; x <= SCREEN_WIDTH; ++x) {
    const uint8_t attr = AttrAt(console, x, y);
    if (legend.empty()) {
      row.push_back(HEX[attr & 0x0F]);
    } else {
      // The whole attribute is the key, blink bit included.
      const auto it = legend.find(attr);
      row.push_back(it == legend.end() ? '?' : it->second);
    }
  }
  return row;
}

std::string BgRow(const Console& console, int y) {
  std::string row;
  for (int x = 1; x <= SCREEN_WIDTH; ++x) {
    const uint8_t attr = AttrAt(console, x, y);
    const int bg = (attr >> 4) & 7;
    // 0x1F gives '1', and 0x9F, the same background blinking, gives 'b'.
    row.push_back(static_cast<char>((attr & 0x80) ? 'a' + bg : '0' + bg));
  }
  return row;
}

}  // namespace tovik::test
