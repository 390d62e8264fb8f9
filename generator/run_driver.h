#pragma once
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/activity_log.h"
#include "generator/command_line.h"
#include "generator/run_flags.h"
#include "generator/screens/graph_jobs.h"
#include "generator/screens/screen_formats.h"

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

// A graph kept for the formats written after both graphs.
struct KeptGraph {
  const GraphJob* Job;
  GraphState Graph;
};

// What one run carries from graph to graph: the graph being drawn (the second replaces the
// first), what the encoders have told their terminals, and the graphs kept for the formats
// written after both (the web pages).
struct RunState {
  GraphState Graph;
  ScreenEncoders Encoders;
  std::vector<KeptGraph> Kept;
};

// Each builds one graph in screens and writes it in every format written with its graph that
// the run writes (SCREEN_FORMATS: the ASCII and ANSI screens, the AVATAR one when
// AvatarEnabled), saying so on the run's console; a graph that a format written after both
// needs (the web page, when options ask for it) is kept in screens.
void WriteCallsScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                       const GeneratorOptions& options);
void WriteMessagesScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                          const GeneratorOptions& options);

// The run, which TovikMain (program.h) starts once the command line is read and the board's
// directory entered.
//
// The whole run, in the board's directory, with what run hands it; FORCE is looked for in
// options.Words. Returns the exit code, or throws ExitRequest (dos_error.h) for the runs that
// end early. log is the run's activity log, held by the caller so that it can log an error that
// ends the run.
int RunGenerator(const GeneratorContext& run, const GeneratorOptions& options, ActivityLog& log);

}  // namespace tovik
