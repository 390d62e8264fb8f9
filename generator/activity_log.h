#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "generator/run_context.h"
#include "generator/run_flags.h"
#include "platform/files/dos_files.h"

// The activity log: lines only ever appended, each "M DD-Mon HH:MM:SS TAG message" and CR LF,
// with M the caller's mark. Each line reaches the file in one write call, so another program
// appending to the same log never finds half a line. Opened by the first line of a run.
namespace tovik {

inline constexpr std::size_t LOG_FILE_NAME_MAX = 80;
inline constexpr std::size_t LOG_TAG_MAX = 8;
inline constexpr std::size_t LOG_MESSAGE_MAX = 255;
inline constexpr std::size_t LOG_EOF_WINDOW = 128;  // where an end-of-file mark is looked for
inline constexpr char LOG_MARK_NORMAL = '>';
inline constexpr char LOG_MARK_TROUBLE = '!';
inline constexpr char LOG_MARK_EMPTY_LINE = 13;

inline constexpr std::array<const char*, 12> MonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One run's log. It starts off and closed, with file "BBS.LOG" and tag "BBS"; its file is
// named from the run's board directory and its lines are stamped by the run's clock.
struct ActivityLog {
  explicit ActivityLog(const GeneratorContext& run) : Run(run) {}

  const GeneratorContext& Run;
  std::string LogFileName = "BBS.LOG";
  std::string LogTag = "BBS";
  bool LogEnabled = false;
  bool LogOpen = false;
  DosFile File;
};

// log back to its start state (closes a log left open).
void LogInit(ActivityLog& log);
// Switches logging on for LogPath with the tag TOVIK (unless LogPath is empty) and logs
// whether this run creates screens, then a "!" line for each trouble of the intake.
void LogRunSummary(ActivityLog& log, const SettingsRecord& record, const RunFlags& flags);
// One line with the mark; mark 13 writes an empty line. Nothing while logging is off.
void WriteLogLine(ActivityLog& log, char mark, const std::string& message);
void CloseLog(ActivityLog& log);
// A run that ends with an error after its summary line says so in the log: a "!" line for
// each line of the report, in the console's words, then the log is closed. Never ends the
// program itself: when the log is what failed, the report stands as it is.
void LogEndingError(ActivityLog& log, const std::vector<std::string>& report);

// A run that gave up waiting for the board's lock says so in the log: a "!" line, "the board
// stayed locked for N s" and the process that held it where the system says (holder not 0).
// The log is the one TOVIK.DAT names as the file is now (read without the lock); a log that
// cannot be found or opened gets nothing and changes nothing: the run's error stands. The log
// is closed again, so the run's ending report is not added to it.
void LogBoardStayedLocked(ActivityLog& log, unsigned waited_seconds, long holder);

// The parts of a line, from the clock's values.
std::string LogDateText(const DosDate& date);
std::string LogTimeText(const DosTime& time);
std::string FormatLogLine(char mark, const DosDate& date, const DosTime& time,
                          const std::string& tag, const std::string& message);

}  // namespace tovik
