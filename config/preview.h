#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "config/menu/window.h"

// The preview of the "Calls per day" graph on rows 3 to 23 behind the menus, drawn from fixed
// sample heights in the configured colours, day span, calls goal, BBS name and AVATAR state,
// and the colour chooser. It is drawn with the generator's canvas (common/graph_canvas.h): its
// title line, day columns, goal line, scale labels and bottom line, so it shows the graph as the
// screens do. Every element routine sets its own colours and overwrites all the cells it owns,
// so any element can be redrawn alone over an older picture. Everything is written on
// background 0 at absolute positions (the console's window is the whole screen).
namespace tovik {

inline constexpr int SAMPLE_COUNT = 80;
// Bar heights in rows (0 to 17); index 0 is entry 1. The preview draws entries 1 to 75.
extern const std::array<uint8_t, SAMPLE_COUNT> SampleHeights;

// What the preview draws from and on: the console, the program's settings (read only) and
// PreviewScale, the count one row of its scale stands for, which the driver keeps from CallsGoal
// through PreviewScaleFor, after the load and after every change of CallsGoal.
struct GraphPreview {
  Console& Screen;
  const SettingsRecord& Settings;
  uint16_t PreviewScale = 1;
};

// The colour chooser's list of the 16 colour names (ColorList), whose lines are ColorNames:
// built once after the settings are loaded (BuildColorList) and never copied.
struct ColorChooser {
  ColorChooser() = default;
  ColorChooser(const ColorChooser&) = delete;
  ColorChooser& operator=(const ColorChooser&) = delete;

  std::vector<std::string> ColorNames;
  WindowSpec ColorList;
};

// The scale of the generated graphs (GraphScaleFor) for the calls goal alone, in 16 bits: CallsGoal
// div 17 + 1, 1 for a goal below 1 (which draws no goal line, as on the screens), and 65535 for a
// goal whose scale would not fit.
uint16_t PreviewScaleFor(int32_t calls_goal);

void DrawPreview(const GraphPreview& preview);
void DrawScaleNumbers(const GraphPreview& preview);
void DrawTitleLine(const GraphPreview& preview);
void DrawDateText(const GraphPreview& preview);
void DrawRuler(const GraphPreview& preview);
void DrawBars(const GraphPreview& preview);
void DrawGoalLine(const GraphPreview& preview);
void DrawAvatarLine(const GraphPreview& preview);

// Fills the chooser's list; done once after the settings are loaded.
void BuildColorList(ColorChooser& colors);
// The colour picked from the list (0 to 15), or old when the sysop leaves with Esc.
uint8_t ChooseColor(Console& console, ColorChooser& colors, uint8_t old);

}  // namespace tovik
