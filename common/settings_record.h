#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/process/clock.h"

// TOVIK.DAT's codec: the settings-and-history record, exactly SETTINGS_FILE_SIZE bytes, alone in
// the file, and the earlier layout of LEGACY_FILE_SIZE bytes. What a file of either size, or of
// another, means to a load is settings_file.h's; the board's lock is board_lock.h's. Integers are
// little-endian, strings a length byte followed by the characters. Fields are encoded one by one at
// their offsets, never copied as a struct: SETTINGS_FIELDS below is the layout, and the codec, the
// defaults, the layout checks and the editors' limits all read it.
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

// The earlier layout of LEGACY_FILE_SIZE bytes over record: its calls goal, its date and its 30
// daily totals, in CallTotals slots 51 to 80; everything else keeps what record held. Bytes
// beyond the input's end read as zeros.
void DecodeLegacySettings(const std::string& bytes, SettingsRecord& record);

}  // namespace tovik
