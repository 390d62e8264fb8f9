#include "generator/run_driver.h"

#include <optional>

#include "common/board_lock.h"
#include "common/graph_canvas.h"
#include "common/settings_file.h"
#include "common/text_helpers.h"
#include "generator/activity_log.h"
#include "generator/data_intake.h"
#include "generator/pick_list.h"
#include "generator/run_colors.h"
#include "generator/screens/screen_formats.h"
#include "platform/files/dos_files.h"
#include "platform/terminal/line_console.h"

namespace tovik {

namespace {

// Every progress line is 25 characters, so the "Written!" words line up.
constexpr std::size_t PROGRESS_WIDTH = 25;

void WriteLine(LineConsole& console, const std::string& text) {
  console.Write(text);
  console.End();
}

// A part's heading, and the quiet colour for its progress lines.
void WriteHeading(LineConsole& console, const char* heading) {
  console.SetColor(COLOR_HEADING);
  WriteLine(console, heading);
  console.SetColor(COLOR_QUIET);
}

// "  Writing ASCII file...  " for a screen written with its graph; "  Writing TOVIK.HTM...   ",
// by the file's name, for one written after both.
std::string ProgressText(const ScreenFormat& format, const GraphJob& job) {
  const std::string what = format.Where == WrittenWhere::WITH_ITS_GRAPH
                               ? std::string(format.Name) + " file"
                               : std::string(job.Base) + format.Extension;
  return PadRight("  Writing " + what + "...", PROGRESS_WIDTH, ' ');
}

HtmlPages HtmlOf(const GeneratorOptions& options) {
  return options.Html ? HtmlPages::ASKED : HtmlPages::NOT_ASKED;
}

bool WrittenAfterBoth(const ScreenFormat& format, const SettingsRecord& record,
                      const GeneratorOptions& options) {
  return format.Where == WrittenWhere::AFTER_BOTH && WritesFormat(format, record, HtmlOf(options));
}

// The directory format's files go to.
const std::string& DirectoryOf(const ScreenFormat& format, const SettingsRecord& record,
                               const GeneratorOptions& options) {
  return format.Where == WrittenWhere::WITH_ITS_GRAPH ? record.OutputPath : options.HtmlDir;
}

// How the directory and a file's name are joined: OutputPath as stored, the web pages'
// directory of the command line as DOS joins a directory.
DirectoryJoin JoinOf(const ScreenFormat& format) {
  return format.Where == WrittenWhere::WITH_ITS_GRAPH ? DirectoryJoin::AS_STORED
                                                      : DirectoryJoin::WITH_SEPARATOR;
}

void WriteFormat(const GeneratorContext& run, const ScreenFormat& format, const ScreenJob& job,
                 ScreenEncoders& encoders) {
  run.Console.Write(ProgressText(format, job.Job));
  format.Write(job, encoders);
  WriteLine(run.Console, "Written!");
}

// The graph of job drawn into graph from record, whose history's leading empty slots it fills.
void DrawGraph(const GraphJob& job, GraphState& graph, SettingsRecord& record) {
  BuildTitleLine(graph, job.Title, record);
  PrepareCanvas(graph, record.*job.Totals, record.*job.Goal, record);
}

void WriteScreens(const GeneratorContext& run, const GraphJob& job, RunState& screens,
                  SettingsRecord& record, const GeneratorOptions& options) {
  WriteHeading(run.Console, job.Heading);
  DrawGraph(job, screens.Graph, record);
  bool kept = false;
  for (const ScreenFormat& format : SCREEN_FORMATS) {
    if (!WritesFormat(format, record, HtmlOf(options))) {
      continue;
    }
    if (format.Where == WrittenWhere::WITH_ITS_GRAPH) {
      const ScreenJob target{run.Board, DirectoryOf(format, record, options),
                             job,       screens.Graph,
                             record,    JoinOf(format)};
      WriteFormat(run, format, target, screens.Encoders);
    } else if (!kept) {
      // The next graph replaces this one: what is written after both is drawn from a copy.
      screens.Kept.push_back({&job, screens.Graph});
      kept = true;
    }
  }
  run.Console.End();
}

// After both graphs' screens, the formats written after them (the web pages), so that their
// directory gone missing costs the board none of its screens.
void WriteAfterBoth(const GeneratorContext& run, const RunState& screens,
                    const SettingsRecord& record, const GeneratorOptions& options) {
  for (const ScreenFormat& format : SCREEN_FORMATS) {
    if (!WrittenAfterBoth(format, record, options)) {
      continue;
    }
    WriteHeading(run.Console, format.Heading);
    ScreenEncoders encoders;
    for (const KeptGraph& kept : screens.Kept) {
      WriteFormat(run, format,
                  {run.Board, DirectoryOf(format, record, options), *kept.Job, kept.Graph, record,
                   JoinOf(format)},
                  encoders);
    }
    run.Console.End();
  }
}

// A run with nothing new writes the pages that are missing (a web directory made or emptied
// since the last redraw), drawn from the record as it was loaded, as the last redraw drew them;
// the screens, the pick list and TOVIK.DAT stay as they are, so no FORCE is needed for them.
// A directory that does not exist is an error here too.
void WriteMissingAfterBoth(const GeneratorContext& run, RunState& screens,
                           const SettingsRecord& loaded, const GeneratorOptions& options) {
  // A copy: the canvas fills the history's leading empty slots, and this run saves nothing.
  SettingsRecord record = loaded;
  for (const ScreenFormat& format : SCREEN_FORMATS) {
    if (!WrittenAfterBoth(format, record, options)) {
      continue;
    }
    bool any = false;
    for (const GraphJob* job : {&CALLS_GRAPH, &MESSAGES_GRAPH}) {
      const ScreenJob target{run.Board, DirectoryOf(format, record, options),
                             *job,      screens.Graph,
                             record,    JoinOf(format)};
      if (FileExists(run.Board, ScreenFileName(target, format.Extension))) {
        continue;
      }
      if (!any) {
        WriteHeading(run.Console, format.Heading);
        any = true;
      }
      DrawGraph(*job, screens.Graph, record);
      WriteFormat(run, format, target, screens.Encoders);
    }
    if (any) {
      run.Console.End();
    }
  }
}

}  // namespace

void CheckForceArgument(const std::vector<std::string>& args, RunFlags& flags) {
  // The words of the command line are split at blanks, as DOS splits them: a batch file with
  // DOS line ends hands the shell "FORCE\r", which still is the word FORCE.
  for (const std::string& arg : args) {
    const uint8_t words = WordCount(arg);
    for (uint8_t n = 1; n <= words; ++n) {
      std::string word = NthWord(arg, n);
      UpperString(word);
      if (word == "FORCE") {
        flags.ForceRequested = true;
      }
    }
  }
}

void WriteCallsScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                       const GeneratorOptions& options) {
  WriteScreens(run, CALLS_GRAPH, screens, record, options);
}

void WriteMessagesScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                          const GeneratorOptions& options) {
  WriteScreens(run, MESSAGES_GRAPH, screens, record, options);
}

int RunGenerator(const GeneratorContext& run, const GeneratorOptions& options, ActivityLog& log) {
  RunState screens;
  LogInit(log);
  AnsiInit(screens.Encoders.Ansi);
  AvatarInit(screens.Encoders.Avatar);

  run.Console.ClearScreen();
  run.Console.SetColor(COLOR_BANNER);
  WriteLine(run.Console, BANNER);
  run.Console.End();

  run.Console.SetColor(COLOR_PROGRESS);
  // Made before any file is touched: a board this build cannot read is refused as a misused
  // option is. Making a source opens nothing; the record it may read is loaded below.
  SettingsRecord record;
  const std::unique_ptr<BoardSource> source = MakeBoardSource(run, options.Board, record);
  // Held from reading TOVIK.DAT to replacing it, so no node's run works from a stale copy.
  RunLock lock;
  DosError locked;
  if (!TryLockSettings(run.Board, lock, &locked)) {
    if (locked.Code == DOS_LOCK_VIOLATION) {
      LogBoardStayedLocked(log, SETTINGS_LOCK_WAIT_SECONDS, lock.Holder());
    }
    ExitWithReport(locked);
  }
  if (!lock.Problem().empty()) {
    run.Console.Notice("tovik: " + RunningUnlockedText(lock));
  }
  // While no other run may write the board's files, what killed runs left of them goes, and
  // the files the run makes durable are put in place together (or, should the run end early,
  // those written before it ended). They are the files of the run's session, which the
  // board's directory shares.
  std::optional<RunWrites> writes;
  if (lock.Held() && run.Board.Session() != nullptr) {
    writes.emplace(*run.Board.Session());
  }
  ApplyDefaults(record);
  LoadSettings(run.Board, record);

  RunFlags flags;
  if (!options.Words.empty()) {
    CheckForceArgument(options.Words, flags);
  }

  run.Console.SetColor(COLOR_PROGRESS);
  run.Console.Write("Fetching latest data... ");
  TakeReading(run, *source, record, flags);
  WriteLine(run.Console, "Fetched!");
  run.Console.End();

  if (record.RedrawPending != 0) {
    flags.RunChanged = true;
  }
  record.RedrawPending = 0;

  LogRunSummary(log, record, flags);
  if (!lock.Problem().empty()) {
    WriteLogLine(log, LOG_MARK_TROUBLE, RunningUnlockedText(lock));
  }

  if (flags.RunChanged) {
    WriteCallsScreens(run, screens, record, options);
    WriteMessagesScreens(run, screens, record, options);
    WriteAfterBoth(run, screens, record, options);
    PickFiles(run, PICK_LIST_NAME, record.PickIndex, log);
    SaveSettings(run.Board, record);
    run.Console.SetColor(COLOR_BANNER);
  } else {
    run.Console.SetColor(COLOR_QUIET);
    WriteLine(run.Console, "No new information, no updates made.");
    run.Console.End();
    // A fall of the calls noted or taken up changes no graph: no screen or pick-list turn for
    // it, and the exit code still says nothing is new.
    if (flags.RecordChanged) {
      SaveSettings(run.Board, record);
    }
    WriteMissingAfterBoth(run, screens, record, options);
    run.Console.SetColor(COLOR_BANNER);
  }
  // What the run made durable goes in place now, TOVIK.DAT last; a failure ends the run as a
  // failed save would.
  DosError err;
  if (writes && !writes->Publish(&err)) {
    ExitWithReport(err);
  }

  CloseLog(log);
  WriteLine(run.Console, "TOVIK finished.");
  run.Console.SetColor(COLOR_NORMAL);
  return flags.RunChanged ? 0 : 1;
}

}  // namespace tovik
