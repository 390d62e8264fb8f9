#include "common/settings_record.h"

#include <algorithm>

#include "common/file_or_exit.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

// Offsets of the fields in TOVIK.DAT. Each field ends where the next one starts; the
// static_asserts below check that the layout has no gaps and fills the record exactly.
constexpr std::size_t OFF_FORMAT_MARK = 0;
constexpr std::size_t OFF_CALLS_GOAL = 2;
constexpr std::size_t OFF_CALL_TOTALS = 6;
constexpr std::size_t OFF_MESSAGE_TOTALS = 326;
constexpr std::size_t OFF_MESSAGE_ADJUST = 646;
constexpr std::size_t OFF_LAST_RUN_DATE = 650;
constexpr std::size_t OFF_NUMBER_COLOR = 656;
constexpr std::size_t OFF_TITLE_COLOR = 657;
constexpr std::size_t OFF_RULER_COLOR = 658;
constexpr std::size_t OFF_DATE_COLOR = 659;
constexpr std::size_t OFF_BAR_COLOR = 660;
constexpr std::size_t OFF_GOAL_COLOR = 661;
constexpr std::size_t OFF_DAYS_MODE = 662;
constexpr std::size_t OFF_BBS_NAME = 663;
constexpr std::size_t OFF_AVATAR_ENABLED = 699;
constexpr std::size_t OFF_RESERVED_700 = 700;
constexpr std::size_t OFF_OUTPUT_PATH = 704;
constexpr std::size_t OFF_RESERVED_784 = 784;
constexpr std::size_t OFF_MESSAGES_GOAL = 820;
constexpr std::size_t OFF_USERS_PATH = 824;
constexpr std::size_t OFF_PICK_INDEX = 890;
constexpr std::size_t OFF_LOG_PATH = 892;
constexpr std::size_t OFF_RESERVED_958 = 958;
constexpr std::size_t OFF_REDRAW_PENDING = 960;
constexpr std::size_t OFF_RESERVED_961 = 961;

constexpr std::size_t SLOTS_BYTES = SLOT_COUNT * 4;

static_assert(OFF_CALLS_GOAL == OFF_FORMAT_MARK + 2);
static_assert(OFF_CALL_TOTALS == OFF_CALLS_GOAL + 4);
static_assert(OFF_MESSAGE_TOTALS == OFF_CALL_TOTALS + SLOTS_BYTES);
static_assert(OFF_MESSAGE_ADJUST == OFF_MESSAGE_TOTALS + SLOTS_BYTES);
static_assert(OFF_LAST_RUN_DATE == OFF_MESSAGE_ADJUST + 4);
static_assert(OFF_NUMBER_COLOR == OFF_LAST_RUN_DATE + 6);
static_assert(OFF_BBS_NAME == OFF_DAYS_MODE + 1);
static_assert(OFF_AVATAR_ENABLED == OFF_BBS_NAME + BBS_NAME_MAX + 1);
static_assert(OFF_RESERVED_700 == OFF_AVATAR_ENABLED + 1);
static_assert(OFF_OUTPUT_PATH ==
              OFF_RESERVED_700 + std::tuple_size_v<decltype(SettingsRecord::Reserved700)>);
static_assert(OFF_RESERVED_784 == OFF_OUTPUT_PATH + OUTPUT_PATH_MAX + 1);
static_assert(OFF_MESSAGES_GOAL ==
              OFF_RESERVED_784 + std::tuple_size_v<decltype(SettingsRecord::Reserved784)>);
static_assert(OFF_USERS_PATH == OFF_MESSAGES_GOAL + 4);
static_assert(OFF_PICK_INDEX == OFF_USERS_PATH + USERS_PATH_MAX + 1);
static_assert(OFF_LOG_PATH == OFF_PICK_INDEX + 2);
static_assert(OFF_RESERVED_958 == OFF_LOG_PATH + LOG_PATH_MAX + 1);
static_assert(OFF_REDRAW_PENDING ==
              OFF_RESERVED_958 + std::tuple_size_v<decltype(SettingsRecord::Reserved958)>);
static_assert(OFF_RESERVED_961 == OFF_REDRAW_PENDING + 1);
static_assert(OFF_RESERVED_961 + std::tuple_size_v<decltype(SettingsRecord::Reserved961)> ==
              SETTINGS_FILE_SIZE);

// The earlier layout: the calls goal, 30 daily totals, the date; bytes 130 on are unused.
constexpr std::size_t LEGACY_OFF_CALLS_GOAL = 0;
constexpr std::size_t LEGACY_OFF_TOTALS = 4;  // total i (1 to 30) at 4 * i
constexpr std::size_t LEGACY_TOTAL_COUNT = 30;
constexpr std::size_t LEGACY_OFF_DATE = 124;
constexpr std::size_t LEGACY_FIRST_SLOT = 50;  // total i lands in slot 50 + i
static_assert(LEGACY_OFF_TOTALS * LEGACY_TOTAL_COUNT + 4 == LEGACY_OFF_DATE);
static_assert(LEGACY_OFF_DATE + 6 <= LEGACY_FILE_SIZE);
static_assert(LEGACY_FIRST_SLOT + LEGACY_TOTAL_COUNT == SLOT_COUNT);

// ---- little-endian fields, byte by byte ----

uint8_t Byte(const std::string& bytes, std::size_t at) {
  return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
}

uint16_t GetU16(const std::string& bytes, std::size_t at) {
  return static_cast<uint16_t>(Byte(bytes, at) | (Byte(bytes, at + 1) << 8));
}

int32_t GetI32(const std::string& bytes, std::size_t at) {
  const uint32_t value = static_cast<uint32_t>(Byte(bytes, at)) |
                         (static_cast<uint32_t>(Byte(bytes, at + 1)) << 8) |
                         (static_cast<uint32_t>(Byte(bytes, at + 2)) << 16) |
                         (static_cast<uint32_t>(Byte(bytes, at + 3)) << 24);
  return static_cast<int32_t>(value);  // two's complement
}

// A length byte above the field's maximum (a damaged or foreign file) is cut to the maximum,
// so the characters never come from beyond the field.
std::string GetString(const std::string& bytes, std::size_t at, std::size_t max) {
  const std::size_t length = std::min<std::size_t>(Byte(bytes, at), max);
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(Byte(bytes, at + 1 + i));
  }
  return text;
}

template <std::size_t N>
void GetBytes(const std::string& bytes, std::size_t at, std::array<uint8_t, N>& out) {
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = Byte(bytes, at + i);
  }
}

void GetSlots(const std::string& bytes, std::size_t at, HistorySlots& slots) {
  for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
    slots[i] = GetI32(bytes, at + 4 * i);
  }
}

DosDate GetDate(const std::string& bytes, std::size_t at) {
  return DosDate{GetU16(bytes, at), GetU16(bytes, at + 2), GetU16(bytes, at + 4)};
}

void PutU8(std::string& bytes, std::size_t at, uint8_t value) {
  bytes[at] = static_cast<char>(value);
}

void PutU16(std::string& bytes, std::size_t at, uint16_t value) {
  PutU8(bytes, at, static_cast<uint8_t>(value & 0xFF));
  PutU8(bytes, at + 1, static_cast<uint8_t>(value >> 8));
}

void PutI32(std::string& bytes, std::size_t at, int32_t signed_value) {
  const uint32_t value = static_cast<uint32_t>(signed_value);
  for (std::size_t i = 0; i < 4; ++i) {
    PutU8(bytes, at + i, static_cast<uint8_t>(value >> (8 * i)));
  }
}

// Characters beyond the string's length stay zero.
void PutString(std::string& bytes, std::size_t at, const std::string& text, std::size_t max) {
  const std::size_t length = std::min(text.size(), max);
  PutU8(bytes, at, static_cast<uint8_t>(length));
  for (std::size_t i = 0; i < length; ++i) {
    bytes[at + 1 + i] = text[i];
  }
}

template <std::size_t N>
void PutBytes(std::string& bytes, std::size_t at, const std::array<uint8_t, N>& in) {
  for (std::size_t i = 0; i < N; ++i) {
    PutU8(bytes, at + i, in[i]);
  }
}

void PutSlots(std::string& bytes, std::size_t at, const HistorySlots& slots) {
  for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
    PutI32(bytes, at + 4 * i, slots[i]);
  }
}

void PutDate(std::string& bytes, std::size_t at, const DosDate& date) {
  PutU16(bytes, at, date.Year);
  PutU16(bytes, at + 2, date.Month);
  PutU16(bytes, at + 4, date.Day);
}

// ---- the file ----

// Replaces TOVIK.DAT with the record, flushed to disk, or ends the program with the old file
// as it was.
void WriteSettingsFile(const SettingsRecord& record) {
  const std::string bytes = EncodeSettings(record);
  DosError err;
  AtomicFile out;
  if (!out.Create(SETTINGS_FILE_NAME, &err) || !out.Write(bytes.data(), bytes.size(), &err) ||
      !out.Commit(true, &err)) {
    out.Abort();
    ExitWithReport(err);
  }
}

// A missing TOVIK.DAT made from the record, put in place only if still no file of the name
// exists: one that another program made a moment ago, or that an open only seemed to miss,
// holds a history the defaults must not replace.
void CreateSettingsFile(const SettingsRecord& record) {
  const std::string bytes = EncodeSettings(record);
  DosError err;
  AtomicFile out;
  bool existed = false;
  if (!out.Create(SETTINGS_FILE_NAME, &err) || !out.Write(bytes.data(), bytes.size(), &err) ||
      !out.CommitNew(true, &existed, &err)) {
    out.Abort();
    ExitWithReport(err);
  }
}

void OpenOrExit(DosFile& file) {
  DosError err;
  if (!file.OpenRead(SETTINGS_FILE_NAME, &err)) {
    ExitWithReport(err);
  }
}

uint64_t SizeOrExit(DosFile& file) {
  DosError err;
  uint64_t size = 0;
  if (!file.Size(&size, &err)) {
    ExitWithReport(err);
  }
  return size;
}

void ConvertLegacy(const std::string& old, SettingsRecord& record) {
  record.CallsGoal = GetI32(old, LEGACY_OFF_CALLS_GOAL);
  record.LastRunDate = GetDate(old, LEGACY_OFF_DATE);
  for (std::size_t i = 1; i <= LEGACY_TOTAL_COUNT; ++i) {
    record.CallTotals[LEGACY_FIRST_SLOT + i - 1] = GetI32(old, LEGACY_OFF_TOTALS * i);
  }
}

// The steps of a load after the bytes are in the record.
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

}  // namespace

std::string EncodeSettings(const SettingsRecord& record) {
  std::string bytes(SETTINGS_FILE_SIZE, '\0');
  PutU16(bytes, OFF_FORMAT_MARK, record.FormatMark);
  PutI32(bytes, OFF_CALLS_GOAL, record.CallsGoal);
  PutSlots(bytes, OFF_CALL_TOTALS, record.CallTotals);
  PutSlots(bytes, OFF_MESSAGE_TOTALS, record.MessageTotals);
  PutI32(bytes, OFF_MESSAGE_ADJUST, record.MessageAdjust);
  PutDate(bytes, OFF_LAST_RUN_DATE, record.LastRunDate);
  PutU8(bytes, OFF_NUMBER_COLOR, record.NumberColor);
  PutU8(bytes, OFF_TITLE_COLOR, record.TitleColor);
  PutU8(bytes, OFF_RULER_COLOR, record.RulerColor);
  PutU8(bytes, OFF_DATE_COLOR, record.DateColor);
  PutU8(bytes, OFF_BAR_COLOR, record.BarColor);
  PutU8(bytes, OFF_GOAL_COLOR, record.GoalColor);
  PutU8(bytes, OFF_DAYS_MODE, record.DaysMode);
  PutString(bytes, OFF_BBS_NAME, record.BbsName, BBS_NAME_MAX);
  PutU8(bytes, OFF_AVATAR_ENABLED, record.AvatarEnabled);
  PutBytes(bytes, OFF_RESERVED_700, record.Reserved700);
  PutString(bytes, OFF_OUTPUT_PATH, record.OutputPath, OUTPUT_PATH_MAX);
  PutBytes(bytes, OFF_RESERVED_784, record.Reserved784);
  PutI32(bytes, OFF_MESSAGES_GOAL, record.MessagesGoal);
  PutString(bytes, OFF_USERS_PATH, record.UsersPath, USERS_PATH_MAX);
  PutU16(bytes, OFF_PICK_INDEX, record.PickIndex);
  PutString(bytes, OFF_LOG_PATH, record.LogPath, LOG_PATH_MAX);
  PutBytes(bytes, OFF_RESERVED_958, record.Reserved958);
  PutU8(bytes, OFF_REDRAW_PENDING, record.RedrawPending);
  PutBytes(bytes, OFF_RESERVED_961, record.Reserved961);
  return bytes;
}

SettingsRecord DecodeSettings(const std::string& bytes) {
  // Bytes beyond the string are never read: a short input reads as zeros past its end.
  SettingsRecord record;
  record.FormatMark = GetU16(bytes, OFF_FORMAT_MARK);
  record.CallsGoal = GetI32(bytes, OFF_CALLS_GOAL);
  GetSlots(bytes, OFF_CALL_TOTALS, record.CallTotals);
  GetSlots(bytes, OFF_MESSAGE_TOTALS, record.MessageTotals);
  record.MessageAdjust = GetI32(bytes, OFF_MESSAGE_ADJUST);
  record.LastRunDate = GetDate(bytes, OFF_LAST_RUN_DATE);
  record.NumberColor = Byte(bytes, OFF_NUMBER_COLOR);
  record.TitleColor = Byte(bytes, OFF_TITLE_COLOR);
  record.RulerColor = Byte(bytes, OFF_RULER_COLOR);
  record.DateColor = Byte(bytes, OFF_DATE_COLOR);
  record.BarColor = Byte(bytes, OFF_BAR_COLOR);
  record.GoalColor = Byte(bytes, OFF_GOAL_COLOR);
  record.DaysMode = Byte(bytes, OFF_DAYS_MODE);
  record.BbsName = GetString(bytes, OFF_BBS_NAME, BBS_NAME_MAX);
  record.AvatarEnabled = Byte(bytes, OFF_AVATAR_ENABLED);
  GetBytes(bytes, OFF_RESERVED_700, record.Reserved700);
  record.OutputPath = GetString(bytes, OFF_OUTPUT_PATH, OUTPUT_PATH_MAX);
  GetBytes(bytes, OFF_RESERVED_784, record.Reserved784);
  record.MessagesGoal = GetI32(bytes, OFF_MESSAGES_GOAL);
  record.UsersPath = GetString(bytes, OFF_USERS_PATH, USERS_PATH_MAX);
  record.PickIndex = GetU16(bytes, OFF_PICK_INDEX);
  record.LogPath = GetString(bytes, OFF_LOG_PATH, LOG_PATH_MAX);
  GetBytes(bytes, OFF_RESERVED_958, record.Reserved958);
  record.RedrawPending = Byte(bytes, OFF_REDRAW_PENDING);
  GetBytes(bytes, OFF_RESERVED_961, record.Reserved961);
  return record;
}

void ApplyDefaults(SettingsRecord& record) {
  record = SettingsRecord{};
  record.FormatMark = 200;
  record.NumberColor = 14;
  record.TitleColor = 9;
  record.RulerColor = 4;
  record.DateColor = 14;
  record.BarColor = 3;
  record.CallsGoal = 35;
  record.GoalColor = 9;
  record.DaysMode = DAYS_25;
  record.BbsName = DEFAULT_BBS_NAME;
  record.AvatarEnabled = 0;
  record.OutputPath.clear();
  record.MessageAdjust = 0;
  record.MessagesGoal = 15;
  record.UsersPath.clear();
  record.PickIndex = 1;
  record.LogPath = "TOVIK.LOG";
}

void LoadSettings(SettingsRecord& record) {
  DosFile file;
  DosError err;
  if (!file.OpenRead(SETTINGS_FILE_NAME, &err)) {
    // Only a missing file is made anew: one that exists but cannot be read still holds the
    // history, and replacing it with the defaults would lose it.
    if (err.Code != DOS_FILE_NOT_FOUND) {
      ExitWithReport(err);
    }
    CreateSettingsFile(record);
    OpenOrExit(file);
  }

  uint64_t size = SizeOrExit(file);
  if (size == LEGACY_FILE_SIZE) {
    std::string old(LEGACY_FILE_SIZE, '\0');
    if (!file.ReadExact(old.data(), old.size(), &err)) {
      ExitWithReport(err);
    }
    CloseOrExit(file);
    ConvertLegacy(old, record);
    WriteSettingsFile(record);
    OpenOrExit(file);
    size = SizeOrExit(file);
  }

  if (size != SETTINGS_FILE_SIZE) {
    file.Close(nullptr);
    ExitProgram(0, {"", "\a** TOVIK.DAT is the wrong size!"});
  }

  std::string bytes(SETTINGS_FILE_SIZE, '\0');
  if (!file.ReadExact(bytes.data(), bytes.size(), &err)) {
    ExitWithReport(err);
  }
  CloseOrExit(file);
  record = DecodeSettings(bytes);
  FinishLoad(record);
}

void ReadSettingsOnly(SettingsRecord& record) {
  DosFile file;
  OpenOrExit(file);
  const uint64_t size = SizeOrExit(file);
  if (size != LEGACY_FILE_SIZE && size != SETTINGS_FILE_SIZE) {
    file.Close(nullptr);
    ExitProgram(DOS_INVALID_DATA, {"", "\a** TOVIK.DAT is the wrong size!"});
  }
  std::string bytes(size, '\0');
  DosError err;
  if (!file.ReadExact(bytes.data(), bytes.size(), &err)) {
    ExitWithReport(err);
  }
  CloseOrExit(file);
  if (size == LEGACY_FILE_SIZE) {
    ConvertLegacy(bytes, record);
  } else {
    record = DecodeSettings(bytes);
  }
  FinishLoad(record);
}

void SaveSettings(const SettingsRecord& record) { WriteSettingsFile(record); }

void LockSettings(RunLock& lock) {
  DosError err;
  if (!lock.Acquire(SETTINGS_FILE_NAME, SETTINGS_LOCK_WAIT_SECONDS, &err)) {
    ExitWithReport(err);
  }
}

void SaveSettingsKeepingHistory(SettingsRecord& record) {
  DosFile file;
  DosError err;
  if (file.OpenRead(SETTINGS_FILE_NAME, &err)) {
    if (SizeOrExit(file) == SETTINGS_FILE_SIZE) {
      std::string bytes(SETTINGS_FILE_SIZE, '\0');
      if (!file.ReadExact(bytes.data(), bytes.size(), &err)) {
        ExitWithReport(err);
      }
      const SettingsRecord now = DecodeSettings(bytes);
      record.CallTotals = now.CallTotals;
      record.MessageTotals = now.MessageTotals;
      record.MessageAdjust = now.MessageAdjust;
      record.LastRunDate = now.LastRunDate;
      record.PickIndex = now.PickIndex;
    }
    CloseOrExit(file);
  } else if (err.Code != DOS_FILE_NOT_FOUND) {
    ExitWithReport(err);
  }
  WriteSettingsFile(record);
}

void NormaliseHistory(HistorySlots& totals, HistorySlots& diffs, int32_t& max) {
  std::size_t first = 0;
  while (first < SLOT_COUNT - 1 && totals[first] == 0) {
    ++first;
  }
  for (std::size_t i = 0; i < first; ++i) {
    totals[i] = totals[first];
  }
  diffs[0] = 0;
  max = 0;
  for (std::size_t j = 1; j < SLOT_COUNT; ++j) {
    // Wraps as 32-bit two's complement does, without signed overflow.
    diffs[j] = static_cast<int32_t>(static_cast<uint32_t>(totals[j]) -
                                    static_cast<uint32_t>(totals[j - 1]));
    if (diffs[j] > max) {
      max = diffs[j];
    }
  }
}

}  // namespace tovik
