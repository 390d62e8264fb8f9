#pragma once
#include <string>

#include "common/graph_canvas.h"
#include "common/settings_record.h"

// The ANSI encoding (colour, clear screen, cursor forward, blank compression) and the ANSI
// graph screen. The encoder remembers what the terminal has been told, so each colour change
// sends only what differs: the flags carry from sequence to sequence and from line to line.
// ESC below is character 27. The screen's writer is WriteAnsiScreen (screen_formats.h).
namespace tovik {

struct AnsiEncoderState {
  bool AnsiBlinkOn = false;           // the sequences sent so far leave blinking on
  bool AnsiBrightOn = false;          // ... and bright (bold) on
  std::string AnsiBackground = "40";  // the background code that follows every reset
};

// state back to its start: background "40", both flags off.
void AnsiInit(AnsiEncoderState& state);
std::string AnsiClearScreen();  // ESC[2J
// ESC[0m; both flags of state off.
std::string AnsiReset(AnsiEncoderState& state);
// The sequence that shows colour 0 to 31 (16 and up blinking) after what state says was sent
// before, and state updated; empty and no change for any other number.
std::string AnsiColor(AnsiEncoderState& state, int color);
std::string AnsiCursorForward(int count);  // ESC[<count>C
// Every run of 5 or more blanks (character 32 only) becomes one cursor-forward sequence.
std::string AnsiCompressSpaces(const std::string& text);

// The whole ANSI screen of graph in the colours of record, told to a terminal in state. Its
// sequences are made in file order, each from the flags the one before left; it starts and
// ends with AnsiReset, so state leaves with both flags off.
std::string AnsiScreenBytes(const GraphState& graph, const SettingsRecord& record,
                            AnsiEncoderState& state);

}  // namespace tovik
