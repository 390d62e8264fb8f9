#include "generator/avatar_screen.h"

#include <cstddef>

#include "generator/graph_canvas.h"

namespace tovik {

namespace {

constexpr const char* CR_LF = "\r\n";
constexpr char AVT_CLEAR = 12;
constexpr char AVT_COMMAND = 22;
constexpr char AVT_SET_ATTRIBUTE = 1;
constexpr char AVT_BLINK_ON = 2;
constexpr char AVT_REPEAT = 25;
constexpr uint8_t ATTRIBUTE_AFTER_CLEAR = 3;
constexpr uint8_t ATTRIBUTE_NORMAL = 7;
constexpr uint8_t ATTRIBUTE_BLINK = 128;
constexpr std::size_t REPEAT_MIN_RUN = 4;
// The count is one byte.
constexpr std::size_t REPEAT_MAX_RUN = 255;

uint8_t& Attribute() {
  static uint8_t attribute = ATTRIBUTE_NORMAL;
  return attribute;
}

std::string AttributeSequence(uint8_t attribute) {
  std::string sequence = {AVT_COMMAND, AVT_SET_ATTRIBUTE,
                          static_cast<char>(attribute % ATTRIBUTE_BLINK)};
  if (attribute >= ATTRIBUTE_BLINK) {
    sequence += {AVT_COMMAND, AVT_BLINK_ON};
  }
  return sequence;
}

void EmitRun(std::string& out, char c, std::size_t count, bool last) {
  if (count >= REPEAT_MIN_RUN || (last && static_cast<unsigned char>(c) >= 128)) {
    out += {AVT_REPEAT, c, static_cast<char>(count)};
  } else {
    out.append(count, c);
  }
}

std::string RowLine(int row, const SettingsRecord& record) {
  const GraphState& graph = Graph();
  const std::string& canvas = graph.GraphCanvas[static_cast<std::size_t>(row - 1)];
  std::string line = AvatarColor(record.NumberColor, 0) + ScaleLabel(row);
  line += AvatarColor(record.RulerColor, 0) + RULER_VERTICAL;
  if (row != graph.GoalRow) {
    return line + AvatarColor(record.BarColor, 0) + AvatarCompress(canvas);
  }
  // The goal row is compressed as one string with the label's two colours inserted, before
  // position 4 and after the label's closing blank; on a shorter row they go at its end.
  const std::size_t label_end = graph.GoalLabelEnd;
  std::string marked = TextSlice(canvas, 0, 3) + AvatarColor(record.NumberColor, 0);
  marked += TextSlice(canvas, 3, label_end > 3 ? label_end - 3 : 0);
  marked += AvatarColor(record.GoalColor, 0) + TextSlice(canvas, label_end);
  return line + AvatarColor(record.GoalColor, 0) + AvatarCompress(marked);
}

}  // namespace

uint8_t AvatarAttribute() { return Attribute(); }

void AvatarInit() { Attribute() = ATTRIBUTE_NORMAL; }

std::string AvatarColor(uint8_t foreground, uint8_t background) {
  uint8_t attribute = static_cast<uint8_t>((background * 16 + foreground % 16) % 128);
  if (foreground > 15) {
    attribute = static_cast<uint8_t>(attribute + ATTRIBUTE_BLINK);
  }
  Attribute() = attribute;
  return AttributeSequence(attribute);
}

std::string AvatarReset() {
  Attribute() = ATTRIBUTE_NORMAL;
  return AttributeSequence(ATTRIBUTE_NORMAL);
}

std::string AvatarClearScreen() {
  std::string sequence(1, AVT_CLEAR);
  if (Attribute() != ATTRIBUTE_AFTER_CLEAR) {
    sequence += AttributeSequence(Attribute());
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
    EmitRun(out, run, count, false);
    run = text[i];
    count = 1;
  }
  EmitRun(out, run, count, true);
  return out;
}

std::string AvatarScreenBytes(const SettingsRecord& record) {
  const GraphState& graph = Graph();
  std::string bytes = AvatarClearScreen();

  std::string title =
      AvatarColor(record.TitleColor, 0) + TextSlice(graph.TitleLine, 0, TITLE_FIELD_WIDTH);
  title += AvatarColor(record.DateColor, 0) + TextSlice(graph.TitleLine, TITLE_FIELD_WIDTH);
  bytes += title + CR_LF + CR_LF;

  for (int row = 1; row <= CANVAS_ROWS; ++row) {
    bytes += RowLine(row, record) + CR_LF;
  }

  // The bottom line: its three blanks and the corner as they are, the edge compressed.
  const std::string bottom = BottomLine();
  bytes += AvatarColor(record.RulerColor, 0) + bottom.substr(0, 4);
  bytes += AvatarCompress(bottom.substr(4));
  return bytes + AvatarReset();
}

void WriteAvatarScreen(const std::string& base, const SettingsRecord& record) {
  ScreenFile file(record.OutputPath + base + "AVT");
  file.Write(AvatarScreenBytes(record));
  file.Close();
}

}  // namespace tovik
