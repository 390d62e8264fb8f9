#include "generator/screens/avatar_screen.h"

#include <cstddef>
#include <vector>

#include "common/text_helpers.h"
#include "generator/screens/screen_file.h"
#include "generator/screens/screen_formats.h"
#include "generator/screens/screen_lines.h"

namespace tovik {

namespace {

constexpr const char* CR_LF = "\r\n";
constexpr char AVT_CLEAR = 12;
constexpr char AVT_COMMAND = 22;
constexpr char AVT_SET_ATTRIBUTE = 1;
constexpr char AVT_BLINK_ON = 2;
constexpr char AVT_REPEAT = 25;
constexpr uint8_t ATTRIBUTE_AFTER_CLEAR = 3;
constexpr uint8_t ATTRIBUTE_BLINK = 128;
constexpr std::size_t REPEAT_MIN_RUN = 4;
// The count is one byte.
constexpr std::size_t REPEAT_MAX_RUN = 255;

std::string AttributeSequence(uint8_t attribute) {
  std::string sequence = {AVT_COMMAND, AVT_SET_ATTRIBUTE,
                          static_cast<char>(attribute % ATTRIBUTE_BLINK)};
  if (attribute >= ATTRIBUTE_BLINK) {
    sequence += {AVT_COMMAND, AVT_BLINK_ON};
  }
  return sequence;
}

// The last run of a string repeats a character of 128 and above even when it is short.
enum class RunPlace { INSIDE, LAST };

void EmitRun(std::string& out, char c, std::size_t count, RunPlace place) {
  if (count >= REPEAT_MIN_RUN ||
      (place == RunPlace::LAST && static_cast<unsigned char>(c) >= 128)) {
    out += {AVT_REPEAT, c, static_cast<char>(count)};
  } else {
    out.append(count, c);
  }
}

std::string Color(AvatarEncoderState& state, int color) {
  return AvatarColor(state, static_cast<uint8_t>(color), 0);
}

// Parts first to last (excluded) of a line, each after its colour.
std::string Encoded(const ScreenLine& line, std::size_t first, std::size_t last,
                    AvatarEncoderState& state) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    out += Color(state, line[i].Color) + line[i].Text;
  }
  return out;
}

// A row: its number and edge as they are, then the colour of the canvas and the canvas
// compressed as one string, with the colours of the goal row's label inside it. Those
// sequences are bytes below 32, which no canvas holds, so they never join a run; only the
// row's very last run gets the rule for characters of 128 and above.
std::string RowLine(const ScreenLine& line, AvatarEncoderState& state) {
  std::string out = Encoded(line, 0, ROW_CANVAS_PART, state);
  const ScreenPart& canvas = line[ROW_CANVAS_PART];
  out += Color(state, canvas.Color);
  return out + AvatarCompress(canvas.Text + Encoded(line, ROW_CANVAS_PART + 1, line.size(), state));
}

// The bottom line: its three blanks and the corner as they are, the edge compressed.
constexpr std::size_t BOTTOM_LINE_PLAIN = 4;

}  // namespace

void AvatarInit(AvatarEncoderState& state) { state = AvatarEncoderState{}; }

std::string AvatarColor(AvatarEncoderState& state, uint8_t foreground, uint8_t background) {
  uint8_t attribute = static_cast<uint8_t>((background * 16 + foreground % 16) % 128);
  if (foreground > 15) {
    attribute = static_cast<uint8_t>(attribute + ATTRIBUTE_BLINK);
  }
  state.AvatarAttribute = attribute;
  return AttributeSequence(attribute);
}

std::string AvatarReset(AvatarEncoderState& state) {
  state.AvatarAttribute = AVATAR_ATTRIBUTE_NORMAL;
  return AttributeSequence(AVATAR_ATTRIBUTE_NORMAL);
}

std::string AvatarClearScreen(const AvatarEncoderState& state) {
  std::string sequence(1, AVT_CLEAR);
  if (state.AvatarAttribute != ATTRIBUTE_AFTER_CLEAR) {
    sequence += AttributeSequence(state.AvatarAttribute);
  }
  return sequence;
}

std::string AvatarCompress(const std::string& text) {
  std::string out;
  if (text.empty()) {
    return out;
  }
  out.reserve(text.size());
  char run = text[0];
  std::size_t count = 1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == run && count < REPEAT_MAX_RUN) {
      ++count;
      continue;
    }
    EmitRun(out, run, count, RunPlace::INSIDE);
    run = text[i];
    count = 1;
  }
  EmitRun(out, run, count, RunPlace::LAST);
  return out;
}

std::string AvatarScreenBytes(const GraphState& graph, const SettingsRecord& record,
                              AvatarEncoderState& state) {
  std::string bytes = AvatarClearScreen(state);
  const std::vector<ScreenLine> lines = ScreenLines(graph, record);
  // The title is not compressed; the empty line below it holds nothing.
  bytes += Encoded(lines[0], 0, lines[0].size(), state) + CR_LF + CR_LF;
  for (std::size_t i = FIRST_ROW_LINE; i + 1 < lines.size(); ++i) {
    bytes += RowLine(lines[i], state) + CR_LF;
  }
  const ScreenPart& bottom = lines.back().front();
  bytes += Color(state, bottom.Color) + bottom.Text.substr(0, BOTTOM_LINE_PLAIN);
  bytes += AvatarCompress(TextSlice(bottom.Text, BOTTOM_LINE_PLAIN));
  return bytes + AvatarReset(state);
}

void WriteAvatarScreen(const ScreenJob& job, ScreenEncoders& encoders) {
  WriteScreenFile(job.Board, ScreenFileName(job, AVATAR_EXTENSION),
                  AvatarScreenBytes(job.Graph, job.Record, encoders.Avatar));
}

}  // namespace tovik
