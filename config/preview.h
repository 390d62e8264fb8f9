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

// What the configuration program edits and its preview shows. Settings is the program's one
// record: the driver loads it, the handlers edit it in place, the preview only reads it.
// PreviewScale is the count one row of the preview's scale stands for; the driver sets it from
// CallsGoal through PreviewScaleFor, after the load and after every change of CallsGoal.
// ColorList is the chooser's list of the 16 colour names (BuildColorList), whose lines are
// ColorNames: a state is never copied.
struct ConfigState {
  ConfigState() = default;
  ConfigState(const ConfigState&) = delete;
  ConfigState& operator=(const ConfigState&) = delete;

  SettingsRecord Settings;
  uint16_t PreviewScale = 1;
  std::vector<std::string> ColorNames;
  WindowSpec ColorList;
  // The save's lock, taken when Quit is confirmed and held until TOVIK.DAT is written; whether
  // the sysop chose to leave without saving when it could not be had; and the lines for
  // standard error, once the terminal is given back, that the program went on without it.
  RunLock SaveLock;
  bool SaveLockTaken = false;
  bool LeaveUnsaved = false;
  std::vector<std::string> Notices;
};

// The scale of the generated graphs (GraphScaleFor) for the calls goal alone, in 16 bits: CallsGoal
// div 17 + 1, 1 for a goal below 1 (which draws no goal line, as on the screens), and 65535 for a
// goal whose scale would not fit.
uint16_t PreviewScaleFor(int32_t calls_goal);

void DrawPreview(const ConfigState& state);
void DrawScaleNumbers(const ConfigState& state);
void DrawTitleLine(const ConfigState& state);
void DrawDateText(const ConfigState& state);
void DrawRuler(const ConfigState& state);
void DrawBars(const ConfigState& state);
void DrawGoalLine(const ConfigState& state);
void DrawAvatarLine(const ConfigState& state);

// Fills ColorList; done once after the settings are loaded.
void BuildColorList(ConfigState& state);
// The colour picked from ColorList (0 to 15), or old when the sysop leaves with Esc.
uint8_t ChooseColor(ConfigState& state, uint8_t old);

}  // namespace tovik
