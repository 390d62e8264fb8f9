#include "config/menu/line_editor.h"

#include <algorithm>
#include <limits>

#include "common/text_helpers.h"
#include "config/menu/window.h"
#include "platform/terminal/console.h"

namespace tovik {
namespace {

// The codes the editor types into its field.
constexpr int FIRST_TYPED = 31;
constexpr int LAST_TYPED = 255;

// Scan lines: the monochrome adapter (video mode 7) has taller character cells.
constexpr int MONO_MODE = 7;
constexpr int UNDERLINE_COLOR[2] = {6, 7};
constexpr int UNDERLINE_MONO[2] = {11, 12};
constexpr int HALF_BLOCK_COLOR[2] = {3, 7};
constexpr int HALF_BLOCK_MONO[2] = {7, 12};

void SetShape(Console& console, const int (&color)[2], const int (&mono)[2]) {
  const int(&lines)[2] = console.VideoMode() == MONO_MODE ? mono : color;
  console.SetCursorShape(lines[0], lines[1]);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The editing state of one EditLine call. Indexes count from 0: the cursor is on the
// text's character Cursor (Cursor = length: just after the end), and the field shows the
// text from character Offset on.
struct Editor {
  explicit Editor(Console& console) : Screen(console) {}

  Console& Screen;  // where Ins shows the insert mode's cursor
  std::string Text;
  int Width = 0;     // columns of the field on the screen
  int Capacity = 0;  // the text's largest length: the field's width, or a longer initial text
  int Cursor = 0;
  int Offset = 0;
  bool Insert = false;
  bool Redraw = true;

  int Length() const { return static_cast<int>(Text.size()); }
  // The cursor rests after the end, except in a full field, where it stays on the last
  // character.
  int LastCursor() const { return std::max(0, Length() < Capacity ? Length() : Length() - 1); }

  // Keeps the cursor's column inside the field without showing more empty columns than
  // needed; a changed view must be redrawn.
  void FollowCursor() {
    if (Width == 0) {
      return;
    }
    int offset = Offset;
    if (Cursor < offset) {
      offset = Cursor;
    }
    if (Cursor >= offset + Width) {
      offset = Cursor - Width + 1;
    }
    offset = std::min(offset, std::max(0, Length() - Width + (Cursor == Length() ? 1 : 0)));
    if (offset != Offset) {
      Offset = offset;
      Redraw = true;
    }
  }

  std::string Shown() const {
    if (Offset >= Length()) {
      return {};
    }
    return Text.substr(static_cast<std::size_t>(Offset), static_cast<std::size_t>(Width));
  }

  void Type(char c) {
    if (Insert) {
      if (Length() >= Capacity) {
        return;  // a full field takes nothing more
      }
      Text.insert(Text.begin() + Cursor, c);
    } else if (Cursor == Length()) {
      if (Length() >= Capacity) {
        return;
      }
      Text.push_back(c);
    } else {
      Text[static_cast<std::size_t>(Cursor)] = c;
    }
    if (Cursor != Capacity - 1) {
      ++Cursor;
    }
  }

  void Extended(int scan) {
    switch (scan) {
      case SCAN_LEFT:
        if (Cursor > 0) {
          --Cursor;
        }
        break;
      case SCAN_RIGHT:
        if (Cursor < LastCursor()) {
          ++Cursor;
        }
        break;
      case SCAN_HOME:
        Cursor = 0;
        break;
      case SCAN_END:
        Cursor = LastCursor();
        break;
      case SCAN_INS:
        Insert = !Insert;
        if (Insert) {
          CursorHalfBlock(Screen);
        } else {
          CursorUnderline(Screen);
        }
        break;
      case SCAN_DEL:
        if (Cursor < Length()) {
          Text.erase(static_cast<std::size_t>(Cursor), 1);
        }
        Redraw = true;
        break;
      default:
        break;
    }
  }
};

// The prompt box: its window and where its field starts.
struct PromptBox {
  ScreenSave Save;
  int FieldWidth = 0;
};

// The longest window a prompt opens: its lines are short strings.
constexpr int PROMPT_WIDTH_MAX = 255;

void OpenPrompt(Console& console, const std::string& label_in, int left, int top, int width,
                uint8_t color, uint8_t background, PromptBox& box) {
  // A label too long for the widest window is cut.
  const auto room = static_cast<std::size_t>(std::max(0, PROMPT_WIDTH_MAX - width - 3));
  const std::string label = label_in.substr(0, room);
  const WindowSpec window_spec{
      .Left = left,
      .Top = top,
      .Width = width + static_cast<int>(label.size()) + 2 + (label.empty() ? 0 : 1),
      .Height = 3,
      .FrameColor = color,
      .LineColor = color,
      .WindowBackground = background,
      .HighlightBackground = background,
      .LineCount = 0,
  };
  OpenWindow(console, window_spec, box.Save);

  const int row = top + 1;
  int x = left + 1;
  console.SetTextColor(color);
  console.SetBackground(background);
  if (row >= 1 && row <= SCREEN_HEIGHT && x <= SCREEN_WIDTH) {
    console.GotoXY(x, row);
    if (!label.empty()) {
      WriteInRow(console, label + " ");
    }
  }
  if (!label.empty()) {
    x += static_cast<int>(label.size()) + 1;
  }
  const bool field_on_screen = row >= 1 && row <= SCREEN_HEIGHT && x <= SCREEN_WIDTH;
  box.FieldWidth = field_on_screen ? width : 0;
  console.GotoXY(std::min(x, SCREEN_WIDTH), std::clamp(row, 1, SCREEN_HEIGHT));
}

void ClosePrompt(Console& console, const PromptBox& box) {
  CursorOff(console);
  CloseWindow(console, box.Save);
  console.SetBackground(0);
}

}  // namespace

void CursorOff(Console& console) { console.SetCursorShape(CURSOR_OFF_START, 0); }
void CursorUnderline(Console& console) { SetShape(console, UNDERLINE_COLOR, UNDERLINE_MONO); }
void CursorHalfBlock(Console& console) { SetShape(console, HALF_BLOCK_COLOR, HALF_BLOCK_MONO); }

std::string EditLine(const EditSurface& surface, const std::string& initial_in, int width,
                     uint8_t color, uint8_t background) {
  Console& console = surface.Screen;
  const std::string initial = initial_in.substr(0, SHORT_STRING_MAX);
  CursorUnderline(console);
  console.SetBackground(background);
  console.SetTextColor(color);
  const int x0 = console.WhereX();
  const int y0 = console.WhereY();

  Editor ed(console);
  ed.Text = initial;
  // The field never runs past the screen's right edge.
  ed.Width = std::clamp(width, 0, SCREEN_WIDTH - x0 + 1);
  ed.Capacity = std::max(ed.Width, static_cast<int>(initial.size()));
  ed.Cursor = ed.LastCursor();

  std::string result;
  for (;;) {
    ed.FollowCursor();
    console.GotoXY(x0, y0);
    if (ed.Redraw) {
      WriteInRow(console, PadRight(ed.Shown(), static_cast<uint8_t>(ed.Width), surface.FillChar));
      ed.Redraw = false;
    } else {
      WriteInRow(console, ed.Shown());
    }
    console.GotoXY(x0 + (ed.Width == 0 ? 0 : ed.Cursor - ed.Offset), y0);

    const int key = console.ReadKey();
    if (key == 0) {
      ed.Extended(console.ReadKey());
    } else if (key == CHAR_ESC) {
      // The field shows the initial text again, not what was typed over it.
      result = initial;
      console.GotoXY(x0, y0);
      WriteInRow(console, PadRight(initial, static_cast<uint8_t>(ed.Width), surface.FillChar));
      console.GotoXY(x0, y0);
      break;
    } else if (key == CHAR_ENTER) {
      result = ed.Text;
      console.GotoXY(x0 + std::min(ed.Length() - ed.Offset, ed.Width), y0);
      break;
    } else if (key == CHAR_BACKSPACE) {
      if (ed.Cursor > 0) {
        ed.Text.erase(static_cast<std::size_t>(ed.Cursor - 1), 1);
        --ed.Cursor;
        ed.Redraw = true;
      }
    } else if (key >= FIRST_TYPED && key <= LAST_TYPED) {
      ed.Type(static_cast<char>(key));
    }
  }
  console.SetTextColor(7);
  console.SetBackground(0);
  return result;
}

int32_t ConvertNumber(const std::string& text, uint16_t& error) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  const auto fail = [&error](std::size_t at) {
    error = static_cast<uint16_t>(at + 1);
    return 0;
  };
  while (i < n && IsBlank(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t magnitude = 0;
  const std::size_t first_digit = i + (i < n && text[i] == '$' ? 1 : 0);
  if (first_digit != i) {
    // Hexadecimal: the digits give the value's 32 bits.
    for (i = first_digit; i < n && HexValue(text[i]) >= 0; ++i) {
      magnitude = magnitude * 16 + static_cast<uint64_t>(HexValue(text[i]));
      if (magnitude > std::numeric_limits<uint32_t>::max()) {
        return fail(i);
      }
    }
  } else {
    for (; i < n && IsDigit(text[i]); ++i) {
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
      if (magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return fail(i);
      }
    }
  }
  if (i == first_digit || i < n) {
    return fail(i);
  }
  error = 0;
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) {
    bits = 0u - bits;
  }
  return static_cast<int32_t>(bits);
}

int32_t EditNumber(const EditSurface& surface, const std::string& initial, int width,
                   int32_t minimum, int32_t maximum, uint8_t color, uint8_t background,
                   uint16_t& error) {
  const int32_t value = ConvertNumber(EditLine(surface, initial, width, color, background), error);
  if (error == 0 && (value < minimum || value > maximum)) {
    error = 1;
  }
  return value;
}

std::string PromptText(const EditSurface& surface, const std::string& label,
                       const std::string& initial, int left, int top, int width, uint8_t color,
                       uint8_t background) {
  PromptBox box;
  OpenPrompt(surface.Screen, label, left, top, width, color, background, box);
  std::string result = EditLine(surface, initial, box.FieldWidth, color, background);
  ClosePrompt(surface.Screen, box);
  return result;
}

int32_t PromptNumber(const EditSurface& surface, const std::string& label, int32_t value, int left,
                     int top, int width, uint8_t color, uint8_t background) {
  PromptBox box;
  OpenPrompt(surface.Screen, label, left, top, width, color, background, box);
  uint16_t error = 0;
  // No bounds: the field's width alone limits what can be typed. The current value's own text
  // coming back (Esc, or Enter without edits) keeps the value, also -2147483648 (from a file),
  // whose text does not convert back.
  const std::string initial = std::to_string(value);
  const std::string text = EditLine(surface, initial, box.FieldWidth, color, background);
  const int32_t result = text == initial ? value : ConvertNumber(text, error);
  ClosePrompt(surface.Screen, box);
  return result;
}

}  // namespace tovik
