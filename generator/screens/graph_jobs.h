#pragma once
#include <cstdint>

#include "common/graph_canvas.h"
#include "common/settings_record.h"

// The two graphs a run draws, and what tells them apart.
namespace tovik {

struct GraphJob {
  const char* Heading;  // on the console
  const char* Title;    // of the screens
  HistorySlots SettingsRecord::*Totals;
  int32_t SettingsRecord::*Goal;
  const char* Base;     // the screens' file name before the extension
  const char* Figures;  // the web page's name for the day figures
};

inline constexpr GraphJob CALLS_GRAPH = {
    "Calls per day graph",      CALLS_GRAPH_TITLE, &SettingsRecord::CallTotals,
    &SettingsRecord::CallsGoal, "TOVIK.",          "Calls"};
inline constexpr GraphJob MESSAGES_GRAPH = {"Messages per day graph",
                                            MESSAGES_GRAPH_TITLE,
                                            &SettingsRecord::MessageTotals,
                                            &SettingsRecord::MessagesGoal,
                                            "TOVIM.",
                                            "Messages"};

}  // namespace tovik
