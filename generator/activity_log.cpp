#include "generator/activity_log.h"

#include <cstdint>

#include "common/buffered_text.h"
#include "common/settings_file.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

std::string TwoDigits(unsigned value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

// An end-of-file mark in the last LOG_EOF_WINDOW bytes of the log as opened: the lines that
// follow replace it. Returns the length to cut the file to, or UINT64_MAX when there is no
// mark; *length is the file's length as searched.
uint64_t LengthWithoutEofMark(DosFile& file, uint64_t* length) {
  DosError err;
  if (!file.Size(length, &err)) {
    ExitWithReport(err);
  }
  const uint64_t start = *length > LOG_EOF_WINDOW ? *length - LOG_EOF_WINDOW : 0;
  char tail[LOG_EOF_WINDOW];
  std::size_t got = 0;
  if (!file.Seek(start, &err)) {
    ExitWithReport(err);
  }
  if (!file.Read(tail, sizeof tail, &got, &err)) {
    if (err.Code == DOS_INVALID_HANDLE || err.Code == DOS_ACCESS_DENIED) {
      return UINT64_MAX;  // a log we may only write: leave it as it is
    }
    ExitWithReport(err);
  }
  for (std::size_t i = 0; i < got; ++i) {
    if (tail[i] == DOS_EOF_MARK) {
      return start + i;
    }
  }
  return UINT64_MAX;
}

// Opens the log for this run's lines; false (err filled) when it can be neither opened nor
// made. *created: it was made, and wants its first two lines.
bool OpenLogFile(ActivityLog& log, bool* created, DosError* err) {
  log.LogOpen = true;
  *created = false;
  if (log.File.OpenAppend(log.Run.Board, log.LogFileName, err)) {
    uint64_t length = 0;
    const uint64_t cut = LengthWithoutEofMark(log.File, &length);
    bool was_cut = false;
    return cut == UINT64_MAX || log.File.TruncateUnlessGrown(cut, length, &was_cut, err);
  }
  // Only a log that is not there is started anew: one that exists but cannot be opened
  // would lose its contents.
  if (err->Code != DOS_FILE_NOT_FOUND && err->Code != DOS_PATH_NOT_FOUND) {
    return false;
  }
  // Exclusive, since other nodes may be starting the same log at this moment: a log that
  // appeared meanwhile is appended to like any other.
  if (!log.File.CreateNew(log.Run.Board, log.LogFileName, err)) {
    return err->Code == DOS_FILE_EXISTS && log.File.OpenAppend(log.Run.Board, log.LogFileName, err);
  }
  *created = true;
  return true;
}

void OpenLog(ActivityLog& log) {
  DosError err;
  bool created = false;
  if (!OpenLogFile(log, &created, &err)) {
    ExitWithReport(err);
  }
  if (created) {
    WriteLogLine(log, LOG_MARK_NORMAL, "New log created.");
    WriteLogLine(log, LOG_MARK_EMPTY_LINE, "");
  }
}

bool AppendLogLine(ActivityLog& log, char mark, const std::string& message, DosError* err);

}  // namespace

void LogInit(ActivityLog& log) {
  if (log.File.IsOpen()) {
    (void)log.File.Close(nullptr);
  }
  log.LogFileName = "BBS.LOG";
  log.LogTag = "BBS";
  log.LogEnabled = false;
  log.LogOpen = false;
}

std::string LogDateText(const DosDate& date) {
  const char* month = date.Month >= 1 && date.Month <= 12 ? MonthNames[date.Month - 1] : "???";
  return TwoDigits(date.Day) + "-" + month;
}

std::string LogTimeText(const DosTime& time) {
  return TwoDigits(time.Hour) + ":" + TwoDigits(time.Minute) + ":" + TwoDigits(time.Second);
}

std::string FormatLogLine(char mark, const DosDate& date, const DosTime& time,
                          const std::string& tag, const std::string& message) {
  if (mark == LOG_MARK_EMPTY_LINE) {
    return "\r\n";
  }
  std::string line(1, mark);
  line += ' ';
  line += LogDateText(date);
  line += ' ';
  line += LogTimeText(time);
  line += ' ';
  line += tag.substr(0, LOG_TAG_MAX);
  line += ' ';
  line += message.substr(0, LOG_MESSAGE_MAX);
  line += "\r\n";
  return line;
}

void LogRunSummary(ActivityLog& log, const SettingsRecord& record, const RunFlags& flags) {
  if (record.LogPath.empty()) {
    return;
  }
  log.LogTag = "TOVIK";
  log.LogFileName = record.LogPath.substr(0, LOG_FILE_NAME_MAX);
  log.LogEnabled = true;

  std::string message;
  if (flags.RunChanged) {
    message = "Creating .ASC";
    message += record.AvatarEnabled != 0 ? ", .ANS, and .AVT files" : " and .ANS files";
    if (flags.ForceRequested) {
      message += " (forced)";
    }
  } else {
    message = "No new information, files not updated";
  }
  WriteLogLine(log, LOG_MARK_NORMAL, message);
  if (flags.NoUsers) {
    WriteLogLine(log, LOG_MARK_TROUBLE,
                 flags.MessagesTrouble.empty()
                     ? "USERS.BBS holds no user: messages not counted this run"
                     : flags.MessagesTrouble);
  }
  if (!flags.CallsTrouble.empty()) {
    WriteLogLine(log, LOG_MARK_TROUBLE, flags.CallsTrouble);
  }
}

namespace {

bool AppendLogLine(ActivityLog& log, char mark, const std::string& message, DosError* err) {
  const DosDateTime now = log.Run.Time.Now();
  const std::string line = FormatLogLine(mark, now.Date, now.Time, log.LogTag, message);
  return log.File.WriteWhole(line.data(), line.size(), err);
}

}  // namespace

void WriteLogLine(ActivityLog& log, char mark, const std::string& message) {
  if (!log.LogEnabled) {
    return;
  }
  if (!log.LogOpen) {
    OpenLog(log);
  }
  DosError err;
  if (!AppendLogLine(log, mark, message, &err)) {
    ExitWithReport(err);
  }
}

void LogBoardStayedLocked(ActivityLog& log, unsigned waited_seconds, long holder) {
  std::string log_path;
  if (!PeekLogPath(log.Run.Board, &log_path) || log_path.empty()) {
    return;
  }
  log.LogTag = "TOVIK";
  log.LogFileName = log_path.substr(0, LOG_FILE_NAME_MAX);
  log.LogEnabled = true;
  std::string message = "the board stayed locked for " + std::to_string(waited_seconds) + " s";
  if (holder > 0) {
    message += " (held by process " + std::to_string(holder) + ")";
  }
  DosError err;
  bool created = false;
  if (OpenLogFile(log, &created, &err) &&
      (!created || (AppendLogLine(log, LOG_MARK_NORMAL, "New log created.", &err) &&
                    AppendLogLine(log, LOG_MARK_EMPTY_LINE, "", &err)))) {
    AppendLogLine(log, LOG_MARK_TROUBLE, message, &err);
  }
  if (log.File.IsOpen()) {
    (void)log.File.Close(nullptr);
  }
  log.LogOpen = false;
  log.LogEnabled = false;
}

void LogEndingError(ActivityLog& log, const std::vector<std::string>& report) {
  // Before the summary the log is off; a log that could not be opened gets nothing.
  if (!log.LogEnabled || !log.LogOpen || !log.File.IsOpen()) {
    return;
  }
  for (const std::string& text : report) {
    std::string message;
    for (const char c : text) {
      if (static_cast<unsigned char>(c) >= ' ') {
        message += c;  // the console's bell stays out of the log
      }
    }
    // When the log is what failed, the error that ends the run is already the report.
    if (!message.empty() && !AppendLogLine(log, LOG_MARK_TROUBLE, message, nullptr)) {
      break;
    }
  }
  (void)log.File.Close(nullptr);
  log.LogOpen = false;
}

void CloseLog(ActivityLog& log) {
  if (log.LogOpen && log.File.IsOpen()) {
    DosError err;
    log.LogOpen = false;
    if (!log.File.Close(&err)) {
      ExitWithReport(err);
    }
  }
  log.LogOpen = false;
}

}  // namespace tovik
