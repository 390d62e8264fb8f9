#include "platform/terminal/console_key_event.h"

#include "platform/base/cp437.h"

namespace tovik {
namespace {

// The keys that type no character, by virtual key: the same on every keyboard layout.
struct VirtualKeyRow {
  uint16_t VirtualKey;
  PcKey Key;
};
constexpr VirtualKeyRow VIRTUAL_KEYS[] = {
    {VIRTUAL_ESCAPE, {CHAR_ESC, 0}},     {VIRTUAL_RETURN, {CHAR_ENTER, 0}},
    {VIRTUAL_BACK, {CHAR_BACKSPACE, 0}}, {VIRTUAL_TAB, {CHAR_TAB, 0}},
    {VIRTUAL_UP, {0, SCAN_UP}},          {VIRTUAL_DOWN, {0, SCAN_DOWN}},
    {VIRTUAL_LEFT, {0, SCAN_LEFT}},      {VIRTUAL_RIGHT, {0, SCAN_RIGHT}},
    {VIRTUAL_PRIOR, {0, SCAN_PGUP}},     {VIRTUAL_NEXT, {0, SCAN_PGDN}},
    {VIRTUAL_HOME, {0, SCAN_HOME}},      {VIRTUAL_END, {0, SCAN_END}},
    {VIRTUAL_INSERT, {0, SCAN_INS}},     {VIRTUAL_DELETE, {0, SCAN_DEL}},
};

bool IsModifier(uint16_t virtual_key) {
  switch (virtual_key) {
    case 0x10:  // Shift
    case 0x11:  // Ctrl
    case 0x12:  // Alt
    case 0x14:  // Caps Lock
    case 0x5B:  // the Windows keys
    case 0x5C:
    case 0x5D:  // the menu key
    case 0x90:  // Num Lock
    case 0x91:  // Scroll Lock
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PcKeyOfConsoleEvent(const ConsoleKeyEvent& event, PcKey* key) {
  const uint16_t vk = event.VirtualKey;
  if (IsModifier(vk)) {
    return false;
  }
  const bool alt = (event.ControlState & (CONSOLE_LEFT_ALT | CONSOLE_RIGHT_ALT)) != 0;
  const bool ctrl = (event.ControlState & (CONSOLE_LEFT_CTRL | CONSOLE_RIGHT_CTRL)) != 0;
  if (alt && !ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
      *key = PcKey{0, SCAN_ALT_LETTER[vk - 'A']};
      return true;
    }
    if (vk >= '0' && vk <= '9') {
      *key = PcKey{0, SCAN_ALT_DIGIT[vk - '0']};
      return true;
    }
  }
  if (event.Char != 0) {
    if (event.Char < 32) {
      *key = PcKey{static_cast<uint8_t>(event.Char), 0};
      return true;
    }
    const int byte = UnicodeToCp437(event.Char);
    if (byte < 0) {
      return false;
    }
    *key = PcKey{static_cast<uint8_t>(byte), 0};
    return true;
  }
  for (const VirtualKeyRow& row : VIRTUAL_KEYS) {
    if (row.VirtualKey == vk) {
      *key = row.Key;
      return true;
    }
  }
  if (vk >= VIRTUAL_F1 && vk < VIRTUAL_F1 + 10) {
    *key = PcKey{0, static_cast<uint8_t>(SCAN_F1 + (vk - VIRTUAL_F1))};
    return true;
  }
  // Others (the keypad's 5, F11) by the keyboard's scan code, which is the PC's.
  if (event.ScanCode == 0 || event.ScanCode > 0xFF) {
    return false;
  }
  *key = PcKey{0, static_cast<uint8_t>(event.ScanCode)};
  return true;
}

}  // namespace tovik
