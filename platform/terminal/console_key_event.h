#pragma once
#include <cstdint>

#include "platform/terminal/console_backend.h"

// A key event of the Windows console as the PC key it stands for.
//
// The console reports a key by its virtual key, the character it types (0 for none) and the
// state of the modifier keys. A key that types nothing is known by its virtual key: Esc
// arrives so from some consoles (Wine's), the arrows and the function keys always. Alt with
// a letter or digit types the plain letter with Alt held; it is the PC's Alt key, unless Ctrl
// is held too, which is AltGr typing a character of the keyboard's layout. The numbers are
// the console API's (the Windows build checks them against its headers), so the translation
// is tested on every host.
namespace tovik {

struct ConsoleKeyEvent {
  uint16_t VirtualKey = 0;
  uint16_t ScanCode = 0;  // the keyboard's own, passed on for keys without a virtual key row
  char32_t Char = 0;      // what the key types, 0 for nothing
  uint32_t ControlState = 0;
};

inline constexpr uint32_t CONSOLE_RIGHT_ALT = 0x0001;
inline constexpr uint32_t CONSOLE_LEFT_ALT = 0x0002;
inline constexpr uint32_t CONSOLE_RIGHT_CTRL = 0x0004;
inline constexpr uint32_t CONSOLE_LEFT_CTRL = 0x0008;

inline constexpr uint16_t VIRTUAL_BACK = 0x08;
inline constexpr uint16_t VIRTUAL_TAB = 0x09;
inline constexpr uint16_t VIRTUAL_RETURN = 0x0D;
inline constexpr uint16_t VIRTUAL_ESCAPE = 0x1B;
inline constexpr uint16_t VIRTUAL_PRIOR = 0x21;
inline constexpr uint16_t VIRTUAL_NEXT = 0x22;
inline constexpr uint16_t VIRTUAL_END = 0x23;
inline constexpr uint16_t VIRTUAL_HOME = 0x24;
inline constexpr uint16_t VIRTUAL_LEFT = 0x25;
inline constexpr uint16_t VIRTUAL_UP = 0x26;
inline constexpr uint16_t VIRTUAL_RIGHT = 0x27;
inline constexpr uint16_t VIRTUAL_DOWN = 0x28;
inline constexpr uint16_t VIRTUAL_INSERT = 0x2D;
inline constexpr uint16_t VIRTUAL_DELETE = 0x2E;
inline constexpr uint16_t VIRTUAL_F1 = 0x70;  // to F10, 0x79

// False for an event that is no PC key: a modifier alone, a character code page 437 lacks,
// a key with neither a character nor a scan code.
bool PcKeyOfConsoleEvent(const ConsoleKeyEvent& event, PcKey* key);

}  // namespace tovik
