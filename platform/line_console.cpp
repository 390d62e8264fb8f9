/*
 * Writes text and colours as a plain stream, to a descriptor or into a caller's string, with no
 * screen image kept. One static state holds the target, the colour and whether a line is open, and
 * LineConsoleInit resets it. Text passes through LineWrite, which turns it into UTF-8 glyphs for a
 * terminal and leaves the bytes alone otherwise, and then through Emit. Escape sequences and line
 * ends go to Emit directly, because LineWrite would show their control bytes as glyphs.
 */
#include "platform/line_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tovik {

namespace {

constexpr char SGR_RESET[] = "\x1b[0m";
constexpr char CLEAR_AND_HOME[] = "\x1b[2J\x1b[H";  // ED 2, then CUP to the top left
constexpr char BELL = 7;

// PC colour order (blue is 1, red is 4) to the ANSI order (red is 1, blue is 4).
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Code page 437 glyphs of the control range and of 127 to 255, for a terminal. Shown as
// glyphs rather than sent as controls, so a name from an outside file cannot drive the
// terminal.
constexpr char16_t CP437_LOW[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t CP437_HIGH[129] = {
    0x2302,  // 127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct LineConsoleState {
  int Fd = 1;
  bool Terminal = false;
  std::string* Capture = nullptr;
  int Colour = 7;
  bool MidLine = false;
};

LineConsoleState& State() {
  static LineConsoleState state;
  return state;
}

// Console output is best effort: a closed or full stdout must not stop the run.
void Emit(std::string_view bytes) {
  LineConsoleState& s = State();
  // A capture takes everything, and the descriptor is not touched.
  if (s.Capture != nullptr) {
    s.Capture->append(bytes);
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = write(s.Fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Takes one 16-bit code and writes one to three bytes; surrogate pairs are not joined, and the
// glyph tables hold none. For example 0x2588 becomes E2 96 88.
void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // The bell is the one control byte sent as it is, so it still sounds.
    if (c == BELL) {
      out += c;
    } else if (byte < 32) {
      AppendUtf8(out, CP437_LOW[byte]);
    } else if (byte >= 127) {
      // The high table starts at 127, so byte 128 reads entry 1 and byte 255 the last, entry 128.
      AppendUtf8(out, CP437_HIGH[byte - 127]);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void LineConsoleInit(const LineConsoleOptions& options) {
  LineConsoleState& s = State();
  s.Fd = options.Fd;
  s.Capture = options.Capture;
  // A negative option asks the descriptor itself; 0 or a positive one forces the answer, whatever
  // the descriptor is.
  s.Terminal = options.Terminal < 0 ? isatty(options.Fd) == 1 : options.Terminal != 0;
  s.Colour = 7;
  s.MidLine = false;
}

bool LineIsTerminal() { return State().Terminal; }

void LineClearScreen() {
  if (State().Terminal) Emit(CLEAR_AND_HOME);
  State().MidLine = false;
}

std::string LineColorSequence(int colour) {
  const int base = colour & 15;
  if (base == 7 && colour < 16) return SGR_RESET;  // the terminal's own normal text
  // The leading 0 drops earlier attributes, so blinking does not carry over into the next colour.
  std::string seq = "\x1b[0;";
  // Bit 3 picks the bright range: colour 12 has base 12, and its low bits 4 map to 1, which gives
  // 91, bright red.
  seq += std::to_string((base >= 8 ? 90 : 30) + PC_TO_ANSI[base & 7]);
  if (colour >= 16) seq += ";5";  // blinking
  seq += 'm';
  return seq;
}

void LineSetColor(int colour) {
  LineConsoleState& s = State();
  // Masking comes before the comparison, so 39 counts as 7 and sends nothing when 7 is already
  // set.
  colour &= 31;
  if (colour == s.Colour) return;
  // Remembered without a terminal too, so LineColor answers the same when output goes to a file.
  s.Colour = colour;
  if (s.Terminal) Emit(LineColorSequence(colour));
}

int LineColor() { return State().Colour; }

void LineWrite(std::string_view text) {
  if (text.empty()) return;
  LineConsoleState& s = State();
  if (s.Terminal) {
    Emit(ForTerminal(text));
  } else {
    Emit(text);
  }
  s.MidLine = true;
}

void LineEnd() {
  Emit("\n");
  State().MidLine = false;
}

bool LineMidLine() { return State().MidLine; }

void LineConsoleFinish() {
  LineConsoleState& s = State();
  // Leaves the terminal in its normal colour for whatever writes next; nothing is sent when it
  // already is.
  if (s.Terminal && s.Colour != 7) Emit(SGR_RESET);
}

}  // namespace tovik
