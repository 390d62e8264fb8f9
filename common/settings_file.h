#pragma once
#include <string>

#include "common/settings_record.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

// TOVIK.DAT as a file in the board's directory (board below: every name is walked from it):
// what a file of the record's size, of the earlier layout's and of any other size means to
// each load (DecodeFile decides it once for all of them), and the saves.
// Every write replaces the file atomically, flushed to disk: after a failure the old file is as
// it was and no temporary file is left. A failure of a file operation ends the program with the
// error's number (ExitWithReport) unless said otherwise.
namespace tovik {

// What TOVIK.DAT holds, by its size.
enum class SettingsFileKind {
  CURRENT,     // SETTINGS_FILE_SIZE bytes: the record
  LEGACY,      // LEGACY_FILE_SIZE bytes: the earlier layout
  WRONG_SIZE,  // any other size: nothing of it is read
};

// Reads TOVIK.DAT whole and closes it. CURRENT decodes the record into *record, LEGACY converts
// the earlier layout over *record (DecodeLegacySettings), WRONG_SIZE leaves *record as it was.
// The record is as the file holds it: what a load does after (the leading slots filled, the
// reserved tail cleared, PickIndex 0 read as 1) is FinishLoad's. False, with err, when the file
// cannot be opened (2 when there is none), read (100 for a file that ended before its size:
// one cut meanwhile) or closed.
bool DecodeFile(const DosDirectory& board, SettingsRecord* record, SettingsFileKind* kind,
                DosError* err);

// What every load does to the record it decoded: leading zero slots filled with the first
// reading (when the newest calls slot holds one), the reserved tail cleared, PickIndex 0 read
// as 1.
void FinishLoad(SettingsRecord& record);

// Loads TOVIK.DAT (in any letter case) over the record: creates a
// missing file from the record, converts the earlier layout (the file is rewritten in the new
// one), ends the program (ExitProgram, code 0, after an empty line and "\a** TOVIK.DAT is the
// wrong size!") on any other size. A TOVIK.DAT that exists but cannot be opened is never
// replaced.
void LoadSettings(const DosDirectory& board, SettingsRecord& record);
// Loads TOVIK.DAT over the record as LoadSettings does, but creates and changes no file: a
// missing or unreadable file ends the program with its error number, the earlier layout is
// converted in memory only, and any other size ends the program with LoadSettings's message
// and DOS_INVALID_DATA (a reader of the output must not take it for success).
void ReadSettingsOnly(const DosDirectory& board, SettingsRecord& record);
// Replaces TOVIK.DAT atomically; on failure the old file stays and the program ends.
void SaveSettings(const DosDirectory& board, const SettingsRecord& record);
// The configuration program's save: the history (CallTotals, MessageTotals, MessageAdjust,
// CallAdjust, CallsFallSeen, LastRunDate) and PickIndex as TOVIK.DAT holds them now, since the
// generator may have advanced them while the sysop was editing, and everything else from the
// record. Those fields are taken as a load would leave them (the earlier layout converted,
// FinishLoad), so that with nothing run since the load they are written back as the load left
// them. A TOVIK.DAT that is missing or of another size takes the record as it is.
void SaveSettingsKeepingHistory(const DosDirectory& board, SettingsRecord& record);
// The LogPath of TOVIK.DAT as it is now, read without the board's lock and changing nothing
// (the file is only ever replaced whole, so what is read is one record): the default's for a
// board without one or of the earlier layout. False for a TOVIK.DAT that cannot be read or is
// of the wrong size; never ends the program.
bool PeekLogPath(const DosDirectory& board, std::string* log_path);

}  // namespace tovik
