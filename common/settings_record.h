#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/run_lock.h"
#include "platform/process/clock.h"

// TOVIK.DAT: the settings-and-history record, exactly SETTINGS_FILE_SIZE bytes, alone in the
// file. Integers are little-endian, strings a length byte followed by the characters. Fields
// are encoded one by one at their offsets (settings_record.cpp holds the table), never copied
// as a struct.
//
// History arrays hold SLOT_COUNT running totals; index 0 is slot 1 (the oldest), index 79 is
// slot 80 (the current day).
namespace tovik {

inline constexpr std::size_t SETTINGS_FILE_SIZE = 1536;
inline constexpr std::size_t LEGACY_FILE_SIZE = 377;
inline constexpr std::size_t SLOT_COUNT = 80;
inline constexpr const char* SETTINGS_FILE_NAME = "TOVIK.DAT";

using HistorySlots = std::array<int32_t, SLOT_COUNT>;

inline constexpr std::size_t BBS_NAME_MAX = 35;
inline constexpr std::size_t OUTPUT_PATH_MAX = 79;
inline constexpr std::size_t USERS_PATH_MAX = 65;
inline constexpr std::size_t LOG_PATH_MAX = 65;

struct SettingsRecord {
  uint16_t FormatMark = 0;       // offset 0
  int32_t CallsGoal = 0;         // offset 2
  HistorySlots CallTotals{};     // offset 6
  HistorySlots MessageTotals{};  // offset 326
  int32_t MessageAdjust = 0;     // offset 646
  DosDate LastRunDate;           // offset 650
  uint8_t NumberColor = 0;       // offset 656
  uint8_t TitleColor = 0;        // offset 657
  uint8_t RulerColor = 0;        // offset 658
  uint8_t DateColor = 0;         // offset 659
  uint8_t BarColor = 0;          // offset 660
  uint8_t GoalColor = 0;         // offset 661
  uint8_t DaysMode = 0;          // offset 662, DAYS_25, DAYS_37 or DAYS_75
  std::string BbsName;           // offset 663, at most 35
  uint8_t AvatarEnabled = 0;     // offset 699
  std::array<uint8_t, 4> Reserved700{};
  std::string OutputPath;  // offset 704, at most 79
  std::array<uint8_t, 36> Reserved784{};
  int32_t MessagesGoal = 0;  // offset 820
  std::string UsersPath;     // offset 824, at most 65
  uint16_t PickIndex = 0;    // offset 890
  std::string LogPath;       // offset 892, at most 65
  std::array<uint8_t, 2> Reserved958{};
  uint8_t RedrawPending = 0;  // offset 960
  std::array<uint8_t, 575> Reserved961{};
};

inline constexpr const char* DEFAULT_BBS_NAME = "Your BBS";

// The values of DaysMode: how many days a graph shows. The byte may hold any other value
// (written elsewhere); the graphs then show no bars.
inline constexpr uint8_t DAYS_25 = 0;
inline constexpr uint8_t DAYS_37 = 1;
inline constexpr uint8_t DAYS_75 = 2;
inline constexpr uint8_t DAYS_MODE_COUNT = 3;

// The record as the file holds it, and back. DecodeSettings reads SETTINGS_FILE_SIZE bytes
// (a shorter input reads as zeros beyond its end, a longer one is read no further); a string
// whose length byte exceeds its maximum is cut to the maximum. Bytes after a string's last
// character are ignored, and written as zeros; so are characters of a longer string beyond
// its maximum. The reserved areas are kept as they are.
std::string EncodeSettings(const SettingsRecord& record);
SettingsRecord DecodeSettings(const std::string& bytes);

void ApplyDefaults(SettingsRecord& record);
// Loads TOVIK.DAT from the current directory (in any letter case) over the record: creates a
// missing file from the record, converts the 377-byte layout, ends the program (ExitProgram,
// code 0, after an empty line and "\a** TOVIK.DAT is the wrong size!") on any other size.
// Failures of the file operations end the program with the error's number (ExitWithReport);
// so does a TOVIK.DAT that exists but cannot be opened, which is never replaced. Every write
// of the file replaces it atomically, flushed to disk: after a failure the old file is as it
// was and no temporary file is left.
void LoadSettings(SettingsRecord& record);
// Loads TOVIK.DAT over the record as LoadSettings does, but creates and changes no file: a
// missing or unreadable file ends the program with its error number, a 377-byte one is
// converted in memory only, and any other wrong size ends the program with LoadSettings's
// message and DOS_INVALID_DATA (a reader of the output must not take it for success).
void ReadSettingsOnly(SettingsRecord& record);
// Replaces TOVIK.DAT atomically; on failure the old file stays and the program ends.
void SaveSettings(const SettingsRecord& record);

// How long a program waits for another one that holds TOVIK.DAT's lock.
inline constexpr unsigned SETTINGS_LOCK_WAIT_SECONDS = 30;
// Takes the lock under which one program at a time goes from reading TOVIK.DAT to replacing
// it; ends the program with error 33 (lock violation) after SETTINGS_LOCK_WAIT_SECONDS.
void LockSettings(RunLock& lock);
// The configuration program's save, under the lock: the history (CallTotals, MessageTotals,
// MessageAdjust, LastRunDate) and PickIndex as TOVIK.DAT holds them now, since the generator
// may have advanced them while the sysop was editing, and everything else from the record.
// A TOVIK.DAT that is missing or of another size takes the record as it is.
void SaveSettingsKeepingHistory(SettingsRecord& record);

// Fills the leading zero slots with the first non-zero reading and gives the per-day
// differences (diffs[0] is 0) and their largest value (never below 0).
void NormaliseHistory(HistorySlots& totals, HistorySlots& diffs, int32_t& max);

}  // namespace tovik
