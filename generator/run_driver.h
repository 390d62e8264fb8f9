#pragma once
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/activity_log.h"
#include "generator/ansi_screen.h"
#include "generator/avatar_screen.h"
#include "generator/command_line.h"
#include "generator/run_flags.h"

// The generator's main sequence: load the record, take in the BBS's totals, log the run,
// write both graphs and the pick-list group when something changed, save, and say so in the
// exit code (0 new screens, 1 nothing changed; 2, 3 and the file error numbers end it early
// through ExitRequest, which the caller catches).
namespace tovik {

inline constexpr const char* BANNER =
    "TOVIK " TOVIK_VERSION_TEXT " - calls and messages graphs for your BBS";
inline constexpr const char* PICK_LIST_NAME = "TOVIK.PCK";

// Sets ForceRequested when any argument, upper-cased, is exactly FORCE.
void CheckForceArgument(const std::vector<std::string>& args, RunFlags& flags);

// What tells the two graphs apart.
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

// What one run carries from graph to graph: the graph being drawn (the second replaces the
// first) and what the ANSI and AVATAR encoders have told their terminals.
struct RunState {
  GraphState Graph;
  AnsiEncoderState Ansi;
  AvatarEncoderState Avatar;
};

// Each builds one graph in screens and writes its ASCII, ANSI and (when AvatarEnabled) AVATAR
// screens, saying so on the run's console; with a page to fill, it also makes the graph's web
// page (written after both graphs).
void WriteCallsScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                       std::string* page = nullptr);
void WriteMessagesScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                          std::string* page = nullptr);

// The whole run, in the board's directory, with what run hands it; FORCE is looked for in
// options.Words. Returns the exit code, or throws ExitRequest (dos_error.h) for the runs that
// end early. log is the run's activity log, held by the caller so that it can log an error that
// ends the run.
int RunGenerator(const GeneratorContext& run, const GeneratorOptions& options, ActivityLog& log);

}  // namespace tovik
