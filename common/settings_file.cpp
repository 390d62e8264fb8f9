#include "common/settings_file.h"

#include <string>
#include <vector>

#include "common/graph_geometry.h"

namespace tovik {

namespace {

const std::vector<std::string> WRONG_SIZE_LINES = {"", "\a** TOVIK.DAT is the wrong size!"};

// Replaces TOVIK.DAT with the record, flushed to disk, or ends the program with the old file
// as it was. ONLY_IF_ABSENT puts it in place only where still no file of the name exists;
// REPLACE is staged with the run's other files while a RunWrites lives.
void WriteSettingsFile(const DosDirectory& board, const SettingsRecord& record,
                       Placement placement) {
  const std::string bytes = EncodeSettings(record);
  DosError err;
  AtomicFile out;
  bool existed = false;
  if (!out.Create(board, SETTINGS_FILE_NAME, &err) ||
      !out.Write(bytes.data(), bytes.size(), &err) ||
      !(placement == Placement::REPLACE
            ? out.Commit(Durability::FLUSHED, &err)
            : out.Commit(Durability::FLUSHED, placement, &existed, &err))) {
    out.Abort();
    ExitWithReport(err);
  }
}

// DecodeFile, or the end of the program with its error.
SettingsFileKind DecodeOrExit(const DosDirectory& board, SettingsRecord* record) {
  SettingsFileKind kind = SettingsFileKind::WRONG_SIZE;
  DosError err;
  if (!DecodeFile(board, record, &kind, &err)) {
    ExitWithReport(err);
  }
  return kind;
}

}  // namespace

bool DecodeFile(const DosDirectory& board, SettingsRecord* record, SettingsFileKind* kind,
                DosError* err) {
  DosFile file;
  uint64_t size = 0;
  if (!file.OpenRead(board, SETTINGS_FILE_NAME, err) || !file.Size(&size, err)) {
    return false;
  }
  if (size != SETTINGS_FILE_SIZE && size != LEGACY_FILE_SIZE) {
    *kind = SettingsFileKind::WRONG_SIZE;
    (void)file.Close(nullptr);  // read nothing: nothing to lose
    return true;
  }
  // Read to the size found: a file cut in between reads past its end (100), never as zeros.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!file.ReadExact(bytes.data(), bytes.size(), err) || !file.Close(err)) {
    return false;
  }
  if (size == LEGACY_FILE_SIZE) {
    *kind = SettingsFileKind::LEGACY;
    DecodeLegacySettings(bytes, *record);
  } else {
    *kind = SettingsFileKind::CURRENT;
    *record = DecodeSettings(bytes);
  }
  return true;
}

void FinishLoad(SettingsRecord& record) {
  // Leading zero slots are days before the first reading; filled with that reading they draw
  // no spike on the first graph. Both histories ask the newest calls slot whether a reading has
  // been taken at all: every run records the calls total, which is above 0 once the BBS has
  // been called, while a message total may still be 0 on a board where nothing was posted
  // yet. A record without a reading (a new file before its first run) is left as it is.
  HistorySlots diffs{};
  int32_t max = 0;
  if (record.CallTotals[0] == 0 && record.CallTotals[SLOT_COUNT - 1] != 0) {
    NormaliseHistory(record.CallTotals, diffs, max);
  }
  if (record.MessageTotals[0] == 0 && record.CallTotals[SLOT_COUNT - 1] != 0) {
    NormaliseHistory(record.MessageTotals, diffs, max);
  }
  record.Reserved961.fill(0);
  if (record.PickIndex == 0) {
    record.PickIndex = 1;
  }
}

void LoadSettings(const DosDirectory& board, SettingsRecord& record) {
  SettingsFileKind kind = SettingsFileKind::WRONG_SIZE;
  DosError err;
  if (!DecodeFile(board, &record, &kind, &err)) {
    // Only a missing file is made anew: one that exists but cannot be read still holds the
    // history, and replacing it with the defaults would lose it. It is put in place only if
    // still no file of the name exists: one that another program made a moment ago holds a
    // history the defaults must not replace.
    if (err.Code != DOS_FILE_NOT_FOUND) {
      ExitWithReport(err);
    }
    WriteSettingsFile(board, record, Placement::ONLY_IF_ABSENT);
    kind = DecodeOrExit(board, &record);
  }
  if (kind == SettingsFileKind::LEGACY) {
    WriteSettingsFile(board, record, Placement::REPLACE);
    kind = DecodeOrExit(board, &record);
  }
  if (kind == SettingsFileKind::WRONG_SIZE) {
    ExitProgram(0, WRONG_SIZE_LINES);
  }
  FinishLoad(record);
}

void ReadSettingsOnly(const DosDirectory& board, SettingsRecord& record) {
  if (DecodeOrExit(board, &record) == SettingsFileKind::WRONG_SIZE) {
    ExitProgram(DOS_INVALID_DATA, WRONG_SIZE_LINES);
  }
  FinishLoad(record);
}

void SaveSettings(const DosDirectory& board, const SettingsRecord& record) {
  WriteSettingsFile(board, record, Placement::REPLACE);
}

void SaveSettingsKeepingHistory(const DosDirectory& board, SettingsRecord& record) {
  SettingsRecord now;
  ApplyDefaults(now);
  SettingsFileKind kind = SettingsFileKind::WRONG_SIZE;
  DosError err;
  const bool found = DecodeFile(board, &now, &kind, &err);
  if (!found && err.Code != DOS_FILE_NOT_FOUND) {
    ExitWithReport(err);
  }
  if (found && kind != SettingsFileKind::WRONG_SIZE) {
    // The history as a load would leave it, so that a save with nothing run since the load
    // keeps what the load gave.
    FinishLoad(now);
    record.CallTotals = now.CallTotals;
    record.MessageTotals = now.MessageTotals;
    record.MessageAdjust = now.MessageAdjust;
    record.CallAdjust = now.CallAdjust;
    record.CallsFallSeen = now.CallsFallSeen;
    record.LastRunDate = now.LastRunDate;
    record.PickIndex = now.PickIndex;
  }
  WriteSettingsFile(board, record, Placement::REPLACE);
}

bool PeekLogPath(const DosDirectory& board, std::string* log_path) {
  SettingsRecord record;
  ApplyDefaults(record);
  SettingsFileKind kind = SettingsFileKind::WRONG_SIZE;
  DosError err;
  if (!DecodeFile(board, &record, &kind, &err)) {
    *log_path = record.LogPath;
    return err.Code == DOS_FILE_NOT_FOUND;
  }
  // The earlier layout has no LogPath: the default's, as a load would give it.
  *log_path = record.LogPath;
  return kind != SettingsFileKind::WRONG_SIZE;
}

}  // namespace tovik
