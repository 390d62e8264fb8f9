#pragma once
#include <string>

#include "common/settings_record.h"

// The ANSI encoding (colour, clear screen, cursor forward, blank compression) and the ANSI
// graph screen. The encoder remembers what the terminal has been told, so each colour change
// sends only what differs: the flags carry from sequence to sequence and from line to line.
// ESC below is character 27.
namespace tovik {

struct AnsiEncoderState {
  bool AnsiBlinkOn = false;           // the sequences sent so far leave blinking on
  bool AnsiBrightOn = false;          // ... and bright (bold) on
  std::string AnsiBackground = "40";  // the background code that follows every reset
};

// The encoder's state, for reading.
const AnsiEncoderState& AnsiEncoder();

// The program's start state: background "40", both flags off. Tests call it to start afresh.
void AnsiInit();
std::string AnsiClearScreen();  // ESC[2J
std::string AnsiReset();        // ESC[0m; both flags off
// The sequence that shows colour 0 to 31 (16 and up blinking); empty and no change for any
// other number.
std::string AnsiColor(int color);
std::string AnsiCursorForward(int count);  // ESC[<count>C
// Every run of 5 or more blanks (character 32 only) becomes one cursor-forward sequence.
std::string AnsiCompressSpaces(const std::string& text);

// The whole ANSI screen of the current graph (graph_canvas.h). Its sequences are made in file
// order, each from the flags the one before left; it starts and ends with AnsiReset.
std::string AnsiScreenBytes(const SettingsRecord& record);

// Writes the current graph (graph_canvas.h) to OutputPath + base + "ANS" through its own
// SCREEN_BUFFER_SIZE BufferedText, replacing the old file atomically. A failure ends the
// program (ExitWithReport).
void WriteAnsiScreen(const std::string& base, const SettingsRecord& record);

}  // namespace tovik
