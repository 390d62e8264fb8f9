#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The generator's console: lines of text, nothing else. The program's entry point makes one and
// hands it down; tests make their own, capturing what it writes.
//
// Whether the output is a terminal is decided once, when the console is made. On a terminal
// the screen is cleared and colours become SGR sequences (PC colour numbers, 16 and up
// blinking), and the code page 437 characters are shown as their Unicode glyphs. Anywhere
// else (a redirection, cron, a pipe) the same text goes out as the bytes it is, with no escape
// sequence and no clearing. Every write reaches the output at once, without buffering.
//
// Quiet, the console shows only what Report writes, on ReportFd, as plain lines (glyphs on a
// terminal), without colours or clearing; everything else is dropped.
namespace tovik {

// Whether the console's output is taken for a terminal.
enum class LineOutput {
  AS_THE_HOST_SAYS,  // a terminal when the host says Fd is one
  TERMINAL,          // tests: as a terminal, whatever Fd is
  PLAIN,             // tests: as no terminal
};

// What the host keeps of an output between writes, held by the console that writes there: on
// Windows the console's mode, prepared at its first write, and its user's colours for a reset;
// nothing on POSIX.
struct LineOutputState {
  std::intptr_t Handle = -1;  // the output prepared, -1 for none yet
  bool Vt = false;            // the console reads the SGR sequences itself
  uint16_t Normal = 7;        // the user's colours
};

struct LineConsoleOptions {
  int Fd = 1;  // where the text goes
  LineOutput Output = LineOutput::AS_THE_HOST_SAYS;
  std::string* Capture = nullptr;  // tests: collect the bytes here instead of writing Fd
  bool Quiet = false;
  int ReportFd = 2;                      // where a quiet console's reports go
  std::string* ReportCapture = nullptr;  // tests: collect them here instead
};

class LineConsole {
 public:
  explicit LineConsole(const LineConsoleOptions& options = {});
  LineConsole(const LineConsole&) = delete;
  LineConsole& operator=(const LineConsole&) = delete;

  bool IsTerminal() const { return terminal_; }

  void ClearScreen();
  // Colour 0 to 15, plus 16 for blinking; stays in force until the next change.
  void SetColor(int color);
  int Color() const { return color_; }
  // Writes the text (code page 437; character 7 rings the bell) without ending the line.
  void Write(std::string_view text);
  void End();
  // A line that reports a failure: Write and End, or on a quiet console the line alone on
  // ReportFd (an empty line is dropped there).
  void Report(std::string_view line);
  // A line about the run that does not end it, on ReportFd (standard error) as a plain line,
  // quiet or not, so that it reaches whoever reads a job's errors.
  void Notice(std::string_view line);
  // True when text has been written since the last line end.
  bool MidLine() const { return mid_line_; }
  // Leaves a terminal in its normal colours when the program ends.
  void Finish();

 private:
  // What a quiet console does not show never reaches Fd.
  void Emit(std::string_view bytes);
  void WriteAll(int fd, bool terminal, std::string* capture, std::string_view bytes);
  // A report or notice line as ReportFd shows it.
  void WriteReportLine(std::string_view line);

  int fd_;
  bool terminal_;
  std::string* capture_;
  int color_ = 7;
  bool mid_line_ = false;
  bool quiet_;
  int report_fd_;
  bool report_terminal_;
  std::string* report_capture_;
  LineOutputState host_;
};

// The SGR sequence SetColor sends to a terminal for the colour.
std::string LineColorSequence(int color);

}  // namespace tovik
