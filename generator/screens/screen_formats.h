#pragma once
#include <cstddef>
#include <string>

#include "common/graph_canvas.h"
#include "common/settings_record.h"
#include "generator/screens/ansi_screen.h"
#include "generator/screens/avatar_screen.h"
#include "generator/screens/graph_jobs.h"
#include "platform/files/dos_directory.h"

// The formats a graph is written in, and the one signature of their writers. SCREEN_FORMATS is
// the one place that says which a run writes, when, and where: the ASCII and ANSI screens
// always, the AVATAR screen when AvatarEnabled, each with its graph, in OutputPath; the web
// page when the run is asked for one, after both graphs' screens, in the directory asked.
namespace tovik {

// The extensions of the formats' files.
inline constexpr const char* ASCII_EXTENSION = "ASC";
inline constexpr const char* ANSI_EXTENSION = "ANS";
inline constexpr const char* AVATAR_EXTENSION = "AVT";
inline constexpr const char* HTML_EXTENSION = "HTM";

// One graph as the run drew it, and where its file goes.
struct ScreenJob {
  const DosDirectory& Board;     // the directory every name is walked from
  const std::string& Directory;  // a DOS directory name, joined to the file's as Join says
  const GraphJob& Job;           // the file's base name, the page's name for its figures
  const GraphState& Graph;
  const SettingsRecord& Record;  // the colours, the day mode
  // OutputPath as it is stored (it ends in its backslash); a directory the run was given, with
  // the separator it lacks.
  DirectoryJoin Join = DirectoryJoin::AS_STORED;
};

// What the encoders have told the terminals their screens are shown on, carried from screen to
// screen and from graph to graph.
struct ScreenEncoders {
  AnsiEncoderState Ansi;
  AvatarEncoderState Avatar;
};

// A screen writer: the file of job in its format, replacing the old one atomically. A failure
// ends the program (ExitWithReport) and leaves the old file whole.
using ScreenWriter = void (*)(const ScreenJob& job, ScreenEncoders& encoders);

// Which runs write a format.
enum class WrittenBy {
  EVERY_RUN,       // every run that writes screens
  AVATAR_ENABLED,  // those whose record has AvatarEnabled
  HTML_ASKED,      // those asked for web pages
};
// When, and in which directory.
enum class WrittenWhere {
  WITH_ITS_GRAPH,  // right after its graph is drawn, in OutputPath
  AFTER_BOTH,      // after both graphs' screens, in the web pages' directory: a directory gone
                   // missing then costs the board none of its screens
};

struct ScreenFormat {
  const char* Name;       // in the console's progress line
  const char* Extension;  // of the file's name, after the graph's base name
  WrittenBy By;
  WrittenWhere Where;
  const char* Heading;  // AFTER_BOTH: the console's heading of its part; nullptr otherwise
  ScreenWriter Write;
};

// In the order a run writes them.
extern const ScreenFormat SCREEN_FORMATS[4];

// Whether a run that writes screens writes format: for the record, and asked for web pages or
// not.
enum class HtmlPages { NOT_ASKED, ASKED };
bool WritesFormat(const ScreenFormat& format, const SettingsRecord& record, HtmlPages html);

// The name of job's file with the extension given: the job's directory joined to its base
// name and the extension.
std::string ScreenFileName(const ScreenJob& job, const char* extension);

// The writers, one a format.
void WriteAsciiScreen(const ScreenJob& job, ScreenEncoders& encoders);
void WriteAnsiScreen(const ScreenJob& job, ScreenEncoders& encoders);
void WriteAvatarScreen(const ScreenJob& job, ScreenEncoders& encoders);
void WriteHtmlScreen(const ScreenJob& job, ScreenEncoders& encoders);

}  // namespace tovik
