#include "platform/terminal/line_console.h"

#include <cstdint>

#include "platform/base/cp437.h"
#include "platform/terminal/line_console_host.h"

namespace tovik {

namespace {

constexpr char SGR_RESET[] = "\x1b[0m";
constexpr char CLEAR_AND_HOME[] = "\x1b[2J\x1b[H";  // ED 2, then CUP to the top left
constexpr char BELL = 7;

// PC colour order (blue is 1, red is 4) to the ANSI order (red is 1, blue is 4).
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Controls other than the bell show as their glyphs, so a name taken from an outside
    // file cannot drive the terminal.
    const auto byte = static_cast<uint8_t>(c);
    if (c == BELL || (byte >= 32 && byte < 127)) {
      out += c;
      continue;
    }
    char utf8[4];
    out.append(utf8, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(byte), utf8)));
  }
  return out;
}

// Plain output keeps the bytes, except controls, which become '?': the output promises to
// carry no escape sequence, whatever an outside file put into a name.
std::string Plain(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<uint8_t>(c);
    if (c != BELL && (byte < 32 || byte == 127)) {
      c = '?';
    }
  }
  return out;
}

bool TakenForTerminal(LineOutput output, int fd) {
  switch (output) {
    case LineOutput::TERMINAL:
      return true;
    case LineOutput::PLAIN:
      return false;
    case LineOutput::AS_THE_HOST_SAYS:
      break;
  }
  return host::IsTerminal(fd);
}

}  // namespace

LineConsole::LineConsole(const LineConsoleOptions& options)
    : fd_(options.Fd),
      terminal_(TakenForTerminal(options.Output, options.Fd)),
      capture_(options.Capture),
      quiet_(options.Quiet),
      report_fd_(options.ReportFd),
      report_terminal_(options.ReportCapture == nullptr && host::IsTerminal(options.ReportFd)),
      report_capture_(options.ReportCapture) {}

void LineConsole::WriteAll(int fd, bool terminal, std::string* capture, std::string_view bytes) {
  if (capture != nullptr) {
    capture->append(bytes);
    return;
  }
  host::WriteOutput(fd, bytes, terminal, host_);
}

void LineConsole::Emit(std::string_view bytes) {
  if (!quiet_) {
    WriteAll(fd_, terminal_, capture_, bytes);
  }
}

void LineConsole::ClearScreen() {
  if (terminal_) {
    Emit(CLEAR_AND_HOME);
  }
  mid_line_ = false;
}

std::string LineColorSequence(int color) {
  const int base = color & 15;
  if (base == 7 && color < 16) {
    return SGR_RESET;  // the terminal's own normal text
  }
  std::string seq = "\x1b[0;";
  seq += std::to_string((base >= 8 ? 90 : 30) + PC_TO_ANSI[base & 7]);
  if (color >= 16) {
    seq += ";5";  // blinking
  }
  seq += 'm';
  return seq;
}

void LineConsole::SetColor(int color) {
  color &= 31;
  if (color == color_) {
    return;
  }
  color_ = color;
  if (terminal_) {
    Emit(LineColorSequence(color));
  }
}

void LineConsole::Write(std::string_view text) {
  if (text.empty()) {
    return;
  }
  if (terminal_) {
    Emit(ForTerminal(text));
  } else {
    Emit(Plain(text));
  }
  mid_line_ = true;
}

void LineConsole::End() {
  Emit("\n");
  mid_line_ = false;
}

void LineConsole::WriteReportLine(std::string_view line) {
  std::string out = report_terminal_ ? ForTerminal(line) : Plain(line);
  out += '\n';
  WriteAll(report_fd_, report_terminal_, report_capture_, out);
}

void LineConsole::Report(std::string_view line) {
  if (!quiet_) {
    Write(line);
    End();
    return;
  }
  if (!line.empty()) {
    WriteReportLine(line);
  }
}

void LineConsole::Notice(std::string_view line) { WriteReportLine(line); }

void LineConsole::Finish() {
  if (terminal_ && color_ != 7) {
    Emit(SGR_RESET);
  }
}

}  // namespace tovik
