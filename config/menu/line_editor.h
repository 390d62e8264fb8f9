#pragma once
#include <cstdint>
#include <string>

// The cursor shapes, a one-line editor working in place at the cursor, and the framed
// one-row prompts built on it.
//
// A text longer than the field scrolls horizontally inside it: the field always shows W
// columns of the text around the cursor and nothing is written past the field. Such a text
// may be edited but never grows beyond its initial length; a text that fits keeps within
// the field's W characters.
namespace tovik {

class Console;

// Where the editors draw: the console, and the character that fills the empty columns of a
// field each time it is redrawn (EditFillChar): a blank, and 177 inside the menu screen, whose
// MenuScreen::Editors() hands its own.
struct EditSurface {
  Console& Screen;
  char FillChar = ' ';
};

// Scan lines of the cursor shapes: start 32 hides the cursor.
inline constexpr int CURSOR_OFF_START = 32;

void CursorOff(Console& console);
void CursorUnderline(Console& console);
void CursorHalfBlock(Console& console);

// Every operation here takes its colours as the text colour, then the background.
//
// Edits the text in a field of width columns from the cursor; Enter gives the edited text,
// Esc the initial one. Leaves the text colour 7 on background 0.
std::string EditLine(const EditSurface& surface, const std::string& initial, int width,
                     uint8_t color, uint8_t background);
// error: 0 a number within [minimum, maximum], 1 a number outside, otherwise the position
// (from 1) of the character that stopped the conversion. The value is returned in any case.
int32_t EditNumber(const EditSurface& surface, const std::string& initial, int width,
                   int32_t minimum, int32_t maximum, uint8_t color, uint8_t background,
                   uint16_t& error);
// The conversion EditNumber applies to the edited text: leading blanks, an optional sign,
// then decimal digits or "$" and hexadecimal digits; 0 with the error position otherwise.
int32_t ConvertNumber(const std::string& text, uint16_t& error);

// A framed one-row window at (left, top) holding the label and a field of width columns.
std::string PromptText(const EditSurface& surface, const std::string& label,
                       const std::string& initial, int left, int top, int width, uint8_t color,
                       uint8_t background);
// As PromptText for a number; whatever the text converts to is returned, 0 for no number.
int32_t PromptNumber(const EditSurface& surface, const std::string& label, int32_t value, int left,
                     int top, int width, uint8_t color, uint8_t background);

}  // namespace tovik
