#include "generator/run_driver.h"

#include <optional>

#include "common/board_lock.h"
#include "common/graph_canvas.h"
#include "common/settings_file.h"
#include "common/text_helpers.h"
#include "generator/activity_log.h"
#include "generator/ansi_screen.h"
#include "generator/ascii_screen.h"
#include "generator/avatar_screen.h"
#include "generator/data_intake.h"
#include "generator/html_screen.h"
#include "generator/pick_list.h"
#include "generator/run_colours.h"
#include "platform/files/dos_files.h"
#include "platform/terminal/line_console.h"

namespace tovik {

namespace {

void WriteLine(LineConsole& console, const std::string& text) {
  console.Write(text);
  console.End();
}

// The three progress texts are 25 characters each, so the "Written!" words line up.
void WriteScreens(const GeneratorContext& run, const GraphJob& job, RunState& screens,
                  SettingsRecord& record, std::string* page) {
  run.Console.SetColor(COLOUR_HEADING);
  WriteLine(run.Console, job.Heading);
  run.Console.SetColor(COLOUR_QUIET);
  BuildTitleLine(screens.Graph, job.Title, record);
  PrepareCanvas(screens.Graph, record.*job.Totals, record.*job.Goal, record);

  run.Console.Write("  Writing ASCII file...  ");
  WriteAsciiScreen(run.Board, screens.Graph, job.Base, record);
  WriteLine(run.Console, "Written!");
  run.Console.Write("  Writing ANSI file...   ");
  WriteAnsiScreen(run.Board, screens.Graph, screens.Ansi, job.Base, record);
  WriteLine(run.Console, "Written!");
  if (record.AvatarEnabled != 0) {
    run.Console.Write("  Writing AVATAR file... ");
    WriteAvatarScreen(run.Board, screens.Graph, screens.Avatar, job.Base, record);
    WriteLine(run.Console, "Written!");
  }
  run.Console.End();
  if (page != nullptr) {
    *page = HtmlScreenBytes(screens.Graph, record, job.Figures);
  }
}

void WriteHtmlHeading(const GeneratorContext& run) {
  run.Console.SetColor(COLOUR_HEADING);
  WriteLine(run.Console, "Web pages");
  run.Console.SetColor(COLOUR_QUIET);
}

void WriteHtmlPageOf(const GeneratorContext& run, const GraphJob& job, const std::string& dir,
                     const std::string& page) {
  run.Console.Write(std::string("  Writing ") + job.Base + "HTM...   ");
  WriteHtmlPage(run.Board, HtmlPageName(dir, job.Base), page);
  WriteLine(run.Console, "Written!");
}

// After both graphs' screens, so that a web directory gone missing costs the board none of
// its screens.
void WriteHtmlPages(const GeneratorContext& run, const std::string& dir, const std::string& calls,
                    const std::string& messages) {
  WriteHtmlHeading(run);
  WriteHtmlPageOf(run, CALLS_GRAPH, dir, calls);
  WriteHtmlPageOf(run, MESSAGES_GRAPH, dir, messages);
  run.Console.End();
}

// A run with nothing new writes the pages that are missing (a web directory made or emptied
// since the last redraw), drawn from the record as it was loaded, as the last redraw drew them;
// the screens, the pick list and TOVIK.DAT stay as they are, so no FORCE is needed for them.
// A directory that does not exist is an error here too.
void WriteMissingHtmlPages(const GeneratorContext& run, const std::string& dir, RunState& screens,
                           const SettingsRecord& loaded) {
  // A copy: the canvas fills the history's leading empty slots, and this run saves nothing.
  SettingsRecord record = loaded;
  bool any = false;
  for (const GraphJob* job : {&CALLS_GRAPH, &MESSAGES_GRAPH}) {
    if (FileExists(run.Board, HtmlPageName(dir, job->Base))) {
      continue;
    }
    if (!any) {
      WriteHtmlHeading(run);
      any = true;
    }
    BuildTitleLine(screens.Graph, job->Title, record);
    PrepareCanvas(screens.Graph, record.*job->Totals, record.*job->Goal, record);
    WriteHtmlPageOf(run, *job, dir, HtmlScreenBytes(screens.Graph, record, job->Figures));
  }
  if (any) {
    run.Console.End();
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
                       std::string* page) {
  WriteScreens(run, CALLS_GRAPH, screens, record, page);
}

void WriteMessagesScreens(const GeneratorContext& run, RunState& screens, SettingsRecord& record,
                          std::string* page) {
  WriteScreens(run, MESSAGES_GRAPH, screens, record, page);
}

int RunGenerator(const GeneratorContext& run, const GeneratorOptions& options, ActivityLog& log) {
  RunState screens;
  LogInit(log);
  AnsiInit(screens.Ansi);
  AvatarInit(screens.Avatar);

  run.Console.ClearScreen();
  run.Console.SetColor(COLOUR_BANNER);
  WriteLine(run.Console, BANNER);
  run.Console.End();

  run.Console.SetColor(COLOUR_PROGRESS);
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

  run.Console.SetColor(COLOUR_PROGRESS);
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
    std::string calls_page;
    std::string messages_page;
    WriteCallsScreens(run, screens, record, options.Html ? &calls_page : nullptr);
    WriteMessagesScreens(run, screens, record, options.Html ? &messages_page : nullptr);
    if (options.Html) {
      WriteHtmlPages(run, options.HtmlDir, calls_page, messages_page);
    }
    PickFiles(run, PICK_LIST_NAME, record.PickIndex, log);
    SaveSettings(run.Board, record);
    run.Console.SetColor(COLOUR_BANNER);
  } else {
    run.Console.SetColor(COLOUR_QUIET);
    WriteLine(run.Console, "No new information, no updates made.");
    run.Console.End();
    // A fall of the calls noted or taken up changes no graph: no screen or pick-list turn for
    // it, and the exit code still says nothing is new.
    if (flags.RecordChanged) {
      SaveSettings(run.Board, record);
    }
    if (options.Html) {
      WriteMissingHtmlPages(run, options.HtmlDir, screens, record);
    }
    run.Console.SetColor(COLOUR_BANNER);
  }
  // What the run made durable goes in place now, TOVIK.DAT last; a failure ends the run as a
  // failed save would.
  DosError err;
  if (writes && !writes->Publish(&err)) {
    ExitWithReport(err);
  }

  CloseLog(log);
  WriteLine(run.Console, "TOVIK finished.");
  run.Console.SetColor(COLOUR_NORMAL);
  return flags.RunChanged ? 0 : 1;
}

}  // namespace tovik
