#pragma once
#include <cstdint>
#include <string>

// The cursor shapes, a one-line editor working in place at the cursor, and the framed
// one-row prompts built on it.
namespace tovik {

// Fills the empty columns of an edit field; a blank at start, 177 inside the menu screen.
char& EditFillChar();
// Back to the start state (also for test fixtures).
void LineEditorInit();

void CursorOff();
void CursorUnderline();
void CursorHalfBlock();

std::string EditLine(const std::string& initial, uint8_t width, uint8_t background,
                     uint8_t color);
int32_t EditNumber(uint8_t width, const std::string& initial, int32_t minimum, int32_t maximum,
                   uint8_t background, uint8_t color, uint16_t& error);
// The conversion EditNumber applies to the edited text.
int32_t ConvertNumber(const std::string& text, uint16_t& error);

std::string PromptText(const std::string& label, const std::string& initial, uint8_t left,
                       uint8_t top, uint8_t width, uint8_t color, uint8_t background);
int32_t PromptNumber(const std::string& label, int32_t value, uint8_t left, uint8_t top,
                     uint8_t width, uint8_t color, uint8_t background);

}  // namespace tovik
