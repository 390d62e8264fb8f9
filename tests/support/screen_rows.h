#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/terminal/console.h"

// Reading a console's cell array in tests: text as code page 437 bytes, colours as one
// letter per cell, so that a colour fault diffs as readably as a text fault.
namespace tovik::test {

// Attribute byte -> the letter that stands for it in AttrRow.
using AttrLegend = std::map<uint8_t, char>;

// The 80 characters of row y (from 1).
std::string ScreenRow(const Console& console, int y);
// count characters from (x, y), absolute, not wrapping (cut at the right edge).
std::string ScreenText(const Console& console, int x, int y, int count);
// One character per cell of row y. With a legend: the attribute's letter, '?' for one not
// in the legend. Without one: the text colour as a hex digit ('0'..'F'), background and
// blinking not shown (use BgRow, or a legend, when they matter).
std::string AttrRow(const Console& console, int y, const AttrLegend& legend = {});
// The background of each cell of row y as a digit '0'..'7'; a blinking cell shows its
// background as a letter instead, 'a'..'h'.
std::string BgRow(const Console& console, int y);

uint8_t CharAt(const Console& console, int x, int y);
uint8_t AttrAt(const Console& console, int x, int y);

// The attribute byte of text colour fg on background bg.
uint8_t Attr(int fg, int bg);
// Every cell of the screen, row by row: for comparing two ways of reaching one picture, or
// for a screen put back as it was.
std::vector<uint16_t> ScreenCells(const Console& console);
// Fills the screen so that every cell differs from its neighbours, in character and in
// attribute: a misplaced save or restore shows.
void FillPattern(Console& console);

}  // namespace tovik::test
