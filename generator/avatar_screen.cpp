/*
 * Builds the bytes of an AVATAR graph screen in memory, from the clearing code to the closing
 * reset, and hands them to the file writer in one piece. AvatarColor and AvatarReset store the
 * attribute they select in the caller's AvatarEncoderState, and AvatarClearScreen reads it back to
 * restore the colour that clearing loses. Calls on one state must therefore follow the order of
 * the bytes in the file. Text goes through AvatarCompress, while most colour sequences are joined
 * on outside it.
 */
#include "generator/avatar_screen.h"

#include <cstddef>

#include "common/screen_glyphs.h"
#include "common/text_helpers.h"
#include "generator/screen_file.h"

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
// A repeat sequence takes three bytes, so it saves space only from four equal characters up.
constexpr std::size_t REPEAT_MIN_RUN = 4;
// The count is one byte.
constexpr std::size_t REPEAT_MAX_RUN = 255;

// The set command carries only the low seven bits; blinking needs its own command after it.
// Attribute 135 gives 22, 1, 7, 22, 2.
std::string AttributeSequence(uint8_t attribute) {
  std::string sequence = {AVT_COMMAND, AVT_SET_ATTRIBUTE,
                          static_cast<char>(attribute % ATTRIBUTE_BLINK)};
  if (attribute >= ATTRIBUTE_BLINK) {
    sequence += {AVT_COMMAND, AVT_BLINK_ON};
  }
  return sequence;
}

// The count must be at most REPEAT_MAX_RUN to fit its byte, which AvatarCompress ensures. A last
// run of one character 200 becomes 25, 200, 1 instead of the bare character.
void EmitRun(std::string& out, char c, std::size_t count, bool last) {
  if (count >= REPEAT_MIN_RUN || (last && static_cast<unsigned char>(c) >= 128)) {
    out += {AVT_REPEAT, c, static_cast<char>(count)};
  } else {
    out.append(count, c);
  }
}

std::string RowLine(const GraphState& graph, int row, const SettingsRecord& record,
                    AvatarEncoderState& state) {
  const std::string& canvas = graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
  std::string line = AvatarColor(state, record.NumberColor, 0) + ScaleLabel(graph, row);
  line += AvatarColor(state, record.RulerColor, 0) + RulerChars.Vertical;
  if (row != graph.GoalRow) {
    return line + AvatarColor(state, record.BarColor, 0) + AvatarCompress(canvas);
  }
  // The goal row is compressed as one string with the label's two colours inserted, before
  // position 4 and after the label's closing blank; on a shorter row they go at its end.
  const std::size_t label_end = graph.GoalLabelEnd;
  // The sequences are made in file order: the one before the row first.
  const std::string goal_color = AvatarColor(state, record.GoalColor, 0);
  std::string marked = TextSlice(canvas, 0, 3) + AvatarColor(state, record.NumberColor, 0);
  // With GoalLabelEnd 10 the three slices are positions 0 to 2, 3 to 9, and 10 onwards. The test
  // keeps the unsigned subtraction from wrapping round to a huge length.
  marked += TextSlice(canvas, 3, label_end > 3 ? label_end - 3 : 0);
  marked += AvatarColor(state, record.GoalColor, 0) + TextSlice(canvas, label_end);
  return line + goal_color + AvatarCompress(marked);
}

}  // namespace

void AvatarInit(AvatarEncoderState& state) { state = AvatarEncoderState{}; }

std::string AvatarColor(AvatarEncoderState& state, uint8_t foreground, uint8_t background) {
  // The remainder by 128 keeps a large background out of the blink bit. Foreground 30 on
  // background 1 gives 16 + 14 = 30, then 158 with blinking.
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
    // A run that reaches 255 is closed and a new one begins: 600 blanks become repeats of 255, 255
    // and 90.
    if (text[i] == run && count < REPEAT_MAX_RUN) {
      ++count;
      continue;
    }
    EmitRun(out, run, count, false);
    run = text[i];
    count = 1;
  }
  // The loop emits a run only when the next one starts, so the final run is still pending here.
  EmitRun(out, run, count, true);
  return out;
}

// The state is left at the normal attribute, so a second screen made with it starts by restoring
// that after its clear.
std::string AvatarScreenBytes(const GraphState& graph, const SettingsRecord& record,
                              AvatarEncoderState& state) {
  std::string bytes = AvatarClearScreen(state);

  std::string title =
      AvatarColor(state, record.TitleColor, 0) + TextSlice(graph.TitleLine, 0, TITLE_FIELD_WIDTH);
  title += AvatarColor(state, record.DateColor, 0) + TextSlice(graph.TitleLine, TITLE_FIELD_WIDTH);
  bytes += title + CR_LF + CR_LF;

  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    bytes += RowLine(graph, row, record, state) + CR_LF;
  }

  // The bottom line: its three blanks and the corner as they are, the edge compressed.
  const std::string bottom = BottomLine();
  bytes += AvatarColor(state, record.RulerColor, 0) + bottom.substr(0, 4);
  // The bottom line must have at least four characters, or substr throws. No CR LF follows it.
  bytes += AvatarCompress(bottom.substr(4));
  return bytes + AvatarReset(state);
}

void WriteAvatarScreen(const GraphState& graph, AvatarEncoderState& state, const std::string& base,
                       const SettingsRecord& record) {
  WriteScreenFile(record.OutputPath + base + "AVT", AvatarScreenBytes(graph, record, state));
}

}  // namespace tovik
