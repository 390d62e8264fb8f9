#pragma once
#include <string>
#include <string_view>

// The generator's console: lines of text, nothing else.
//
// Whether standard output is a terminal is decided once, by LineConsoleInit. On a terminal
// the screen is cleared and colours become SGR sequences (PC colour numbers, 16 and up
// blinking), and the code page 437 characters are shown as their Unicode glyphs. Anywhere
// else (a redirection, cron, a pipe) the same text goes out as the bytes it is, with no escape
// sequence and no clearing. Every write reaches the output at once, without buffering.
namespace tovik {

//
// Quiet, the console shows only what LineReport writes, on ReportFd, as plain lines (glyphs on
// a terminal), without colours or clearing; everything else is dropped.
struct LineConsoleOptions {
  int Fd = 1;                      // where the text goes
  int Terminal = -1;               // -1: ask the host; 0 or 1: as given (tests)
  std::string* Capture = nullptr;  // tests: collect the bytes here instead of writing Fd
  bool Quiet = false;
  int ReportFd = 2;                      // where a quiet console's reports go
  std::string* ReportCapture = nullptr;  // tests: collect them here instead
};

void LineConsoleInit(const LineConsoleOptions& options = {});
bool LineIsTerminal();

void LineClearScreen();
// Colour 0 to 15, plus 16 for blinking; stays in force until the next change.
void LineSetColor(int color);
int LineColor();
// Writes the text (code page 437; character 7 rings the bell) without ending the line.
void LineWrite(std::string_view text);
void LineEnd();
// A line that reports a failure: LineWrite and LineEnd, or on a quiet console the line alone
// on ReportFd (an empty line is dropped there).
void LineReport(std::string_view line);
// A line about the run that does not end it, on ReportFd (standard error) as a plain line,
// quiet or not, so that it reaches whoever reads a job's errors.
void LineNotice(std::string_view line);
// True when text has been written since the last line end.
bool LineMidLine();
// Leaves a terminal in its normal colours when the program ends.
void LineConsoleFinish();

// The SGR sequence LineSetColor sends to a terminal for the colour.
std::string LineColorSequence(int color);

}  // namespace tovik
