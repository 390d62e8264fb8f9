#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/files/run_lock.h"
#include "platform/process/clock.h"

// TOVIK.DAT: the settings-and-history record, exactly SETTINGS_FILE_SIZE bytes, alone in the
// file. Integers are little-endian, strings a length byte followed by the characters. Fields
// are encoded one by one at their offsets, never copied as a struct: SETTINGS_FIELDS below is
// the layout, and the codec, the defaults, the layout checks and the editors' limits all read it.
//
// History arrays hold SLOT_COUNT running totals; index 0 is slot 1 (the oldest), index 79 is
// slot 80 (the current day).
namespace tovik {

inline constexpr std::size_t SETTINGS_FILE_SIZE = 1536;
inline constexpr std::size_t LEGACY_FILE_SIZE = 377;
inline constexpr std::size_t SLOT_COUNT = 80;
inline constexpr const char* SETTINGS_FILE_NAME = "TOVIK.DAT";

using HistorySlots = std::array<int32_t, SLOT_COUNT>;

struct SettingsRecord {
  uint16_t FormatMark = 0;
  int32_t CallsGoal = 0;
  HistorySlots CallTotals{};
  HistorySlots MessageTotals{};
  int32_t MessageAdjust = 0;
  DosDate LastRunDate;
  uint8_t NumberColor = 0;
  uint8_t TitleColor = 0;
  uint8_t RulerColor = 0;
  uint8_t DateColor = 0;
  uint8_t BarColor = 0;
  uint8_t GoalColor = 0;
  uint8_t DaysMode = 0;  // DAYS_25, DAYS_37 or DAYS_75
  std::string BbsName;
  uint8_t AvatarEnabled = 0;
  int32_t CallAdjust = 0;
  std::string OutputPath;
  std::array<uint8_t, 36> Reserved784{};
  int32_t MessagesGoal = 0;
  std::string UsersPath;
  uint16_t PickIndex = 0;
  std::string LogPath;
  uint8_t CallsFallSeen = 0;
  std::array<uint8_t, 1> Reserved959{};
  uint8_t RedrawPending = 0;
  std::array<uint8_t, 575> Reserved961{};
};

inline constexpr const char* DEFAULT_BBS_NAME = "Your BBS";

// The values of DaysMode: how many days a graph shows. The byte may hold any other value
// (written elsewhere); the graphs then show no bars.
inline constexpr uint8_t DAYS_25 = 0;
inline constexpr uint8_t DAYS_37 = 1;
inline constexpr uint8_t DAYS_75 = 2;
inline constexpr uint8_t DAYS_MODE_COUNT = 3;

// How a field is stored: UNSIGNED_8, UNSIGNED_16 and SIGNED_32 as one number, SLOTS as
// SLOT_COUNT signed 32-bit numbers, DATE as year, month and day of 16 bits each, TEXT as a length
// byte and at most Limit characters, RESERVED as bytes kept as they are.
enum class FieldKind : uint8_t { UNSIGNED_8, UNSIGNED_16, SIGNED_32, SLOTS, DATE, TEXT, RESERVED };

// The record's member that a field is stored from and loaded into.
using SettingsMember =
    std::variant<uint8_t SettingsRecord::*, uint16_t SettingsRecord::*, int32_t SettingsRecord::*,
                 HistorySlots SettingsRecord::*, DosDate SettingsRecord::*,
                 std::string SettingsRecord::*, std::array<uint8_t, 36> SettingsRecord::*,
                 std::array<uint8_t, 1> SettingsRecord::*,
                 std::array<uint8_t, 575> SettingsRecord::*>;

// One field of TOVIK.DAT. Initial is what ApplyDefaults gives a number, InitialText a text;
// every other field starts at zero.
struct SettingsField {
  const char* Name;
  std::size_t Offset;
  std::size_t Size;  // bytes in the file
  FieldKind Kind;
  std::size_t Limit;  // TEXT: the most characters; 0 otherwise
  int32_t Initial;
  const char* InitialText;
  SettingsMember Member;
};

// In file order, each field ending where the next one starts.
inline constexpr SettingsField SETTINGS_FIELDS[] = {
    // Name, offset, size, kind, limit, initial, initial text, member
    {"FormatMark", 0, 2, FieldKind::UNSIGNED_16, 0, 200, "", &SettingsRecord::FormatMark},
    {"CallsGoal", 2, 4, FieldKind::SIGNED_32, 0, 35, "", &SettingsRecord::CallsGoal},
    {"CallTotals", 6, 320, FieldKind::SLOTS, 0, 0, "", &SettingsRecord::CallTotals},
    {"MessageTotals", 326, 320, FieldKind::SLOTS, 0, 0, "", &SettingsRecord::MessageTotals},
    {"MessageAdjust", 646, 4, FieldKind::SIGNED_32, 0, 0, "", &SettingsRecord::MessageAdjust},
    {"LastRunDate", 650, 6, FieldKind::DATE, 0, 0, "", &SettingsRecord::LastRunDate},
    {"NumberColor", 656, 1, FieldKind::UNSIGNED_8, 0, 14, "", &SettingsRecord::NumberColor},
    {"TitleColor", 657, 1, FieldKind::UNSIGNED_8, 0, 9, "", &SettingsRecord::TitleColor},
    {"RulerColor", 658, 1, FieldKind::UNSIGNED_8, 0, 4, "", &SettingsRecord::RulerColor},
    {"DateColor", 659, 1, FieldKind::UNSIGNED_8, 0, 14, "", &SettingsRecord::DateColor},
    {"BarColor", 660, 1, FieldKind::UNSIGNED_8, 0, 3, "", &SettingsRecord::BarColor},
    {"GoalColor", 661, 1, FieldKind::UNSIGNED_8, 0, 9, "", &SettingsRecord::GoalColor},
    {"DaysMode", 662, 1, FieldKind::UNSIGNED_8, 0, DAYS_25, "", &SettingsRecord::DaysMode},
    {"BbsName", 663, 36, FieldKind::TEXT, 35, 0, DEFAULT_BBS_NAME, &SettingsRecord::BbsName},
    {"AvatarEnabled", 699, 1, FieldKind::UNSIGNED_8, 0, 0, "", &SettingsRecord::AvatarEnabled},
    // Bytes once reserved, now the history's (zeros in a TOVIK.DAT that never used them):
    // CallAdjust keeps the calls from falling as MessageAdjust keeps the messages, and
    // CallsFallSeen is non-zero when the last run found the calls below slot 80.
    {"CallAdjust", 700, 4, FieldKind::SIGNED_32, 0, 0, "", &SettingsRecord::CallAdjust},
    {"OutputPath", 704, 80, FieldKind::TEXT, 79, 0, "", &SettingsRecord::OutputPath},
    {"Reserved784", 784, 36, FieldKind::RESERVED, 0, 0, "", &SettingsRecord::Reserved784},
    {"MessagesGoal", 820, 4, FieldKind::SIGNED_32, 0, 15, "", &SettingsRecord::MessagesGoal},
    {"UsersPath", 824, 66, FieldKind::TEXT, 65, 0, "", &SettingsRecord::UsersPath},
    {"PickIndex", 890, 2, FieldKind::UNSIGNED_16, 0, 1, "", &SettingsRecord::PickIndex},
    {"LogPath", 892, 66, FieldKind::TEXT, 65, 0, "TOVIK.LOG", &SettingsRecord::LogPath},
    {"CallsFallSeen", 958, 1, FieldKind::UNSIGNED_8, 0, 0, "", &SettingsRecord::CallsFallSeen},
    {"Reserved959", 959, 1, FieldKind::RESERVED, 0, 0, "", &SettingsRecord::Reserved959},
    {"RedrawPending", 960, 1, FieldKind::UNSIGNED_8, 0, 0, "", &SettingsRecord::RedrawPending},
    {"Reserved961", 961, 575, FieldKind::RESERVED, 0, 0, "", &SettingsRecord::Reserved961},
};

// Named where a member is given that SETTINGS_FIELDS lacks: it stops the compilation there.
void NotAFieldOfTovikDat();

// The row of the field stored from member.
consteval const SettingsField& FieldOf(SettingsMember member) {
  for (const SettingsField& field : SETTINGS_FIELDS) {
    if (field.Member == member) {
      return field;
    }
  }
  NotAFieldOfTovikDat();
  return SETTINGS_FIELDS[0];
}

// The most characters a text field holds: what the file keeps, and what its editor lets stand.
consteval std::size_t TextLimit(std::string SettingsRecord::*text) { return FieldOf(text).Limit; }

inline constexpr std::size_t BBS_NAME_MAX = TextLimit(&SettingsRecord::BbsName);
inline constexpr std::size_t OUTPUT_PATH_MAX = TextLimit(&SettingsRecord::OutputPath);
inline constexpr std::size_t USERS_PATH_MAX = TextLimit(&SettingsRecord::UsersPath);
inline constexpr std::size_t LOG_PATH_MAX = TextLimit(&SettingsRecord::LogPath);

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
// it; ends the program with error 33 (lock violation) after SETTINGS_LOCK_WAIT_SECONDS or when
// keep_waiting stops the wait, and with the lock file's error when it is no file to lock.
// Only on a file system that takes no record locks is the lock not held, and it says why.
void LockSettings(RunLock& lock, const LockWaitObserver& keep_waiting = {});
// LockSettings giving its failure in *err instead of ending the program.
bool TryLockSettings(RunLock& lock, DosError* err, const LockWaitObserver& keep_waiting = {});
// The LogPath of TOVIK.DAT as it is now, read without the board's lock and changing nothing
// (the file is only ever replaced whole, so what is read is one record): the default's for a
// board without one. False for a TOVIK.DAT that cannot be read or is of the wrong size.
bool PeekLogPath(std::string* log_path);
// The words a program says when it goes on without the board's lock.
std::string RunningUnlockedText(const RunLock& lock);
// The configuration program's save, under the lock: the history (CallTotals, MessageTotals,
// MessageAdjust, CallAdjust, CallsFallSeen, LastRunDate) and PickIndex as TOVIK.DAT holds them now,
// since the generator may have advanced them while the sysop was editing, and everything else from
// the record. Those fields are taken as LoadSettings would leave them (a 377-byte file converted,
// the leading slots filled, PickIndex 0 read as 1), so that with nothing run since the load they
// are written back as the load left them. A TOVIK.DAT that is missing or of another size
// takes the record as it is.
void SaveSettingsKeepingHistory(SettingsRecord& record);

// Fills the leading zero slots with the first non-zero reading and gives the per-day
// differences (diffs[0] is 0) and their largest value (never below 0).
void NormaliseHistory(HistorySlots& totals, HistorySlots& diffs, int32_t& max);

}  // namespace tovik
