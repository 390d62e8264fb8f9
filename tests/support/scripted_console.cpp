/*
 * Stands in for both sides of a terminal. Codes queued by PushKeys and PushText leave through
 * WaitKey as key records, while PutRun copies cells into a screen-sized array that ShownCell,
 * ShownText and ShownAttr read back. Positions count from 1 at the interface and from 0 in the
 * array. KeysFromReads makes the same kind of code list from raw terminal bytes, so a test can
 * compare the two.
 */
#include "tests/support/scripted_console.h"

#include <gtest/gtest.h>

#include "platform/terminal/key_decoder.h"

namespace tovik::test {

std::vector<int> KeysFromReads(std::initializer_list<std::string_view> reads) {
  KeyDecoder decoder;
  for (std::string_view read : reads) {
    decoder.Feed(read);
  }
  // A trailing escape byte could still be the start of a longer sequence; letting the delay run
  // out settles it before the keys are collected.
  decoder.Elapse(ESCAPE_DELAY);
  std::vector<int> codes;
  while (decoder.HasKey()) {
    const PcKey key = decoder.NextKey();
    codes.push_back(key.Char);
    // An extended key takes two entries, so Up gives 0, 72 where 'a' gives just 97.
    if (key.Char == 0) {
      codes.push_back(key.Scan);
    }
  }
  return codes;
}

// The screen starts blank: 0x0720 is a space (0x20) in the low byte under attribute 7 in the high
// byte.
ScriptedConsole::ScriptedConsole(int video_mode)
    : video_mode_(video_mode), shown_(SCREEN_WIDTH * SCREEN_HEIGHT, 0x0720) {}

void ScriptedConsole::PushKeys(std::initializer_list<int> codes) {
  keys_.insert(keys_.end(), codes.begin(), codes.end());
}

void ScriptedConsole::PushText(std::string_view text) {
  for (char c : text) {
    // Going through uint8_t keeps bytes from 0x80 up at 128 to 255 where char is signed.
    keys_.push_back(static_cast<uint8_t>(c));
  }
}

void ScriptedConsole::ResetCounts() {
  present_count_ = 0;
  cells_presented_ = 0;
  runs_presented_ = 0;
}

uint16_t ScriptedConsole::ShownCell(int x, int y) const {
  if (x < 1 || x > SCREEN_WIDTH || y < 1 || y > SCREEN_HEIGHT) {
    return 0;
  }
  const int index = (y - 1) * SCREEN_WIDTH + (x - 1);
  return shown_[static_cast<std::size_t>(index)];
}

void ScriptedConsole::PutRun(int x, int y, const uint16_t* cells, int count) {
  EXPECT_TRUE(x >= 1 && y >= 1 && y <= SCREEN_HEIGHT && count >= 1 && x + count - 1 <= SCREEN_WIDTH)
      << "run off the screen: x " << x << " y " << y << " count " << count;
  for (int i = 0; i < count; ++i) {
    const int cx = x + i;
    // EXPECT_TRUE reports a bad run but lets the function go on, so cells off the screen are
    // skipped here to keep the index inside shown_.
    if (cx >= 1 && cx <= SCREEN_WIDTH && y >= 1 && y <= SCREEN_HEIGHT) {
      const int index = (y - 1) * SCREEN_WIDTH + (cx - 1);
      shown_[static_cast<std::size_t>(index)] = cells[i];
    }
  }
  // Adds the count handed over, including cells that were skipped.
  cells_presented_ += count;
  ++runs_presented_;
}

void ScriptedConsole::SetCursor(int x, int y, CursorShape shape) {
  cursor_x_ = x;
  cursor_y_ = y;
  shape_ = shape;
}

std::string ScriptedConsole::ShownText(int x, int y, int count) const {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text.push_back(static_cast<char>(ShownCell(x + i, y)));
  }
  return text;
}

uint8_t ScriptedConsole::ShownAttr(int x, int y) const {
  return static_cast<uint8_t>(ShownCell(x, y) >> 8);
}

PcKey ScriptedConsole::WaitKey() {
  if (keys_.empty()) {
    ADD_FAILURE() << "the program waits for a key, but the scripted keys ran out";
    throw KeysExhausted();
  }
  const int code = keys_.front();
  keys_.pop_front();
  if (code != 0) {
    return PcKey{static_cast<uint8_t>(code), 0};
  }
  if (keys_.empty()) {
    ADD_FAILURE() << "a scripted 0 (extended key) has no scan code after it";
    throw KeysExhausted();
  }
  const int scan = keys_.front();
  keys_.pop_front();
  return PcKey{0, static_cast<uint8_t>(scan)};
}

}  // namespace tovik::test
