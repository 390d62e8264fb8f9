/*
 * Turns a graph into the bytes of its ANSI screen and writes them to a file. ScreenLines supplies
 * lines of coloured parts; each part becomes a colour sequence and its text, and the blanks are
 * squeezed afterwards. One AnsiEncoderState passes through every colour change, so the sequences
 * must be made in the order they are sent: each is right only after the ones before it.
 */
#include "generator/screens/ansi_screen.h"

#include <cstddef>
#include <vector>

#include "generator/screens/screen_file.h"
#include "generator/screens/screen_formats.h"
#include "generator/screens/screen_lines.h"

namespace tovik {

namespace {

constexpr char ESC = 27;
constexpr char BLANK = ' ';
constexpr const char* CR_LF = "\r\n";
// The shortest run that gains: ESC[5C takes 4 bytes for 5 blanks, while 4 blanks would save
// nothing.
constexpr std::size_t COMPRESS_MIN_RUN = 5;
constexpr int ANSI_COLOR_MAX = 31;
constexpr int BLINK = 16;
constexpr int BRIGHT = 8;

// Foreground codes in the PC colour order.
constexpr const char* AnsiColorCodes[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};

// "0;" and the background, and both flags off.
void AppendReset(std::string& sequence, AnsiEncoderState& state) {
  // The trailing semicolon lets the caller append further codes to the same sequence.
  sequence += "0;" + state.AnsiBackground + ";";
  state.AnsiBlinkOn = false;
  state.AnsiBrightOn = false;
}

void EmitBlanks(std::string& out, std::size_t count) {
  if (count >= COMPRESS_MIN_RUN) {
    out += AnsiCursorForward(static_cast<int>(count));
  } else {
    out.append(count, BLANK);
  }
}

// One colour per part, each sequence from the flags the one before left.
std::string Encoded(const ScreenLine& line, AnsiEncoderState& state) {
  std::string out;
  for (const ScreenPart& part : line) {
    out += AnsiColor(state, part.Color) + part.Text;
  }
  return out;
}

}  // namespace

void AnsiInit(AnsiEncoderState& state) { state = AnsiEncoderState{}; }

std::string AnsiClearScreen() { return std::string(1, ESC) + "[2J"; }

std::string AnsiReset(AnsiEncoderState& state) {
  state.AnsiBlinkOn = false;
  state.AnsiBrightOn = false;
  return std::string(1, ESC) + "[0m";
}

// With both flags on, colour 10 gives ESC[0;40;1;32m: the reset ends blinking but also bright,
// which is then sent again. Asking for 10 once more gives just ESC[32m.
std::string AnsiColor(AnsiEncoderState& state, int color) {
  if (color < 0 || color > ANSI_COLOR_MAX) {
    return std::string();
  }
  std::string sequence = std::string(1, ESC) + "[";
  // Only a reset turns blinking or bright off; after one, the second test cannot fire.
  if (color < BLINK && state.AnsiBlinkOn) {
    AppendReset(sequence, state);
  }
  if (color % BLINK < BRIGHT && state.AnsiBrightOn) {
    AppendReset(sequence, state);
  }
  if (color >= BLINK) {
    color -= BLINK;
    if (!state.AnsiBlinkOn) {
      sequence += "5;";
      state.AnsiBlinkOn = true;
    }
  }
  if (color >= BRIGHT) {
    // By here color is 0 to 7, a valid index into AnsiColorCodes.
    color -= BRIGHT;
    if (!state.AnsiBrightOn) {
      sequence += "1;";
      state.AnsiBrightOn = true;
    }
  }
  return sequence + AnsiColorCodes[color] + "m";
}

std::string AnsiCursorForward(int count) {
  return std::string(1, ESC) + "[" + std::to_string(count) + "C";
}

// Colour sequences hold no blanks, so they pass through whole and end a run like any other
// character.
std::string AnsiCompressSpaces(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pending = 0;
  for (const char c : text) {
    if (c == BLANK) {
      ++pending;
      continue;
    }
    EmitBlanks(out, pending);
    pending = 0;
    out += c;
  }
  // Blanks at the end of text have no character after them to flush them.
  EmitBlanks(out, pending);
  return out;
}

std::string AnsiScreenBytes(const GraphState& graph, const SettingsRecord& record,
                            AnsiEncoderState& state) {
  // Clearing first matters: cursor-forward skips cells without painting them, so they must already
  // be empty.
  std::string bytes = AnsiReset(state) + AnsiClearScreen();
  const std::vector<ScreenLine> lines = ScreenLines(graph, record);
  // Every line but the bottom one is compressed and ended; the bottom line is written as it is.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    bytes += AnsiCompressSpaces(Encoded(lines[i], state)) + CR_LF;
  }
  bytes += Encoded(lines.back(), state);
  return bytes + AnsiReset(state);
}

void WriteAnsiScreen(const ScreenJob& job, ScreenEncoders& encoders) {
  WriteScreenFile(job.Board, ScreenFileName(job, ANSI_EXTENSION),
                  AnsiScreenBytes(job.Graph, job.Record, encoders.Ansi));
}

}  // namespace tovik
