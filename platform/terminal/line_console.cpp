#include "platform/terminal/line_console.h"

#include <cstdint>

#include "platform/base/cp437.h"
#include "platform/terminal/terminal_host.h"

namespace tovik {

namespace {

constexpr char SGR_RESET[] = "\x1b[0m";
constexpr char CLEAR_AND_HOME[] = "\x1b[2J\x1b[H";  // ED 2, then CUP to the top left
constexpr char BELL = 7;

// PC colour order (blue is 1, red is 4) to the ANSI order (red is 1, blue is 4).
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct LineConsoleState {
  int Fd = 1;
  bool Terminal = false;
  std::string* Capture = nullptr;
  int Color = 7;
  bool MidLine = false;
  bool Quiet = false;
  int ReportFd = 2;
  bool ReportTerminal = false;
  std::string* ReportCapture = nullptr;
};

LineConsoleState& State() {
  static LineConsoleState state;
  return state;
}

void WriteAll(int fd, bool terminal, std::string* capture, std::string_view bytes) {
  if (capture != nullptr) {
    capture->append(bytes);
    return;
  }
  host::WriteOutput(fd, bytes, terminal);
}

// What a quiet console does not show never reaches Fd.
void Emit(std::string_view bytes) {
  LineConsoleState& s = State();
  if (!s.Quiet) {
    WriteAll(s.Fd, s.Terminal, s.Capture, bytes);
  }
}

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

}  // namespace

void LineConsoleInit(const LineConsoleOptions& options) {
  LineConsoleState& s = State();
  s.Fd = options.Fd;
  s.Capture = options.Capture;
  s.Terminal = options.Terminal < 0 ? host::IsTerminal(options.Fd) : options.Terminal != 0;
  s.Color = 7;
  s.MidLine = false;
  s.Quiet = options.Quiet;
  s.ReportFd = options.ReportFd;
  s.ReportCapture = options.ReportCapture;
  s.ReportTerminal = options.ReportCapture == nullptr && host::IsTerminal(options.ReportFd);
}

bool LineIsTerminal() { return State().Terminal; }

void LineClearScreen() {
  if (State().Terminal) {
    Emit(CLEAR_AND_HOME);
  }
  State().MidLine = false;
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

void LineSetColor(int color) {
  LineConsoleState& s = State();
  color &= 31;
  if (color == s.Color) {
    return;
  }
  s.Color = color;
  if (s.Terminal) {
    Emit(LineColorSequence(color));
  }
}

int LineColor() { return State().Color; }

void LineWrite(std::string_view text) {
  if (text.empty()) {
    return;
  }
  LineConsoleState& s = State();
  if (s.Terminal) {
    Emit(ForTerminal(text));
  } else {
    Emit(Plain(text));
  }
  s.MidLine = true;
}

void LineEnd() {
  Emit("\n");
  State().MidLine = false;
}

void LineReport(std::string_view line) {
  LineConsoleState& s = State();
  if (!s.Quiet) {
    LineWrite(line);
    LineEnd();
    return;
  }
  if (line.empty()) {
    return;
  }
  std::string out = s.ReportTerminal ? ForTerminal(line) : Plain(line);
  out += '\n';
  WriteAll(s.ReportFd, s.ReportTerminal, s.ReportCapture, out);
}

void LineNotice(std::string_view line) {
  LineConsoleState& s = State();
  std::string out = s.ReportTerminal ? ForTerminal(line) : Plain(line);
  out += '\n';
  WriteAll(s.ReportFd, s.ReportTerminal, s.ReportCapture, out);
}

bool LineMidLine() { return State().MidLine; }

void LineConsoleFinish() {
  LineConsoleState& s = State();
  if (s.Terminal && s.Color != 7) {
    Emit(SGR_RESET);
  }
}

}  // namespace tovik
