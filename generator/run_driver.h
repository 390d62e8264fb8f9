#pragma once
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "generator/command_line.h"
#include "generator/run_flags.h"

// The generator's main sequence: load the record, take in the BBS's totals, log the run,
// write both graphs and the pick-list group when something changed, save, and say so in the
// exit code (0 new screens, 1 nothing changed; 2, 3 and the file error numbers end it early
// through ExitRequest, which the caller catches).
namespace tovik {

inline constexpr const char* BANNER = "TOVIK 2.00 - calls and messages graphs for your BBS";
inline constexpr const char* PICK_LIST_NAME = "TOVIK.PCK";

// Sets ForceRequested when any argument, upper-cased, is exactly FORCE.
void CheckForceArgument(const std::vector<std::string>& args, RunFlags& flags);

// Each builds one graph and writes its ASCII, ANSI and (when AvatarEnabled) AVATAR screens;
// with a page to fill, it also makes the graph's web page (written after both graphs).
void WriteCallsScreens(SettingsRecord& record, std::string* page = nullptr);
void WriteMessagesScreens(SettingsRecord& record, std::string* page = nullptr);

// The whole run, in the current directory; FORCE is looked for in options.Words. Returns the
// exit code, or throws ExitRequest (dos_error.h) for the runs that end early.
int RunGenerator(const GeneratorOptions& options);

}  // namespace tovik
