#include "common/settings_record.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "common/file_or_exit.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

// What each kind of field takes in the file, checked against the member it is stored from.
constexpr bool Fits(const SettingsField& f, uint8_t SettingsRecord::* /*member*/) {
  return f.Kind == FieldKind::UNSIGNED_8 && f.Size == 1;
}
constexpr bool Fits(const SettingsField& f, uint16_t SettingsRecord::* /*member*/) {
  return f.Kind == FieldKind::UNSIGNED_16 && f.Size == 2;
}
constexpr bool Fits(const SettingsField& f, int32_t SettingsRecord::* /*member*/) {
  return f.Kind == FieldKind::SIGNED_32 && f.Size == 4;
}
constexpr bool Fits(const SettingsField& f, HistorySlots SettingsRecord::* /*member*/) {
  return f.Kind == FieldKind::SLOTS && f.Size == SLOT_COUNT * 4;
}
constexpr bool Fits(const SettingsField& f, DosDate SettingsRecord::* /*member*/) {
  return f.Kind == FieldKind::DATE && f.Size == 6;
}
constexpr bool Fits(const SettingsField& f, std::string SettingsRecord::* /*member*/) {
  // The length byte holds the limit.
  return f.Kind == FieldKind::TEXT && f.Limit <= 255 && f.Size == f.Limit + 1;
}
template <std::size_t N>
constexpr bool Fits(const SettingsField& f, std::array<uint8_t, N> SettingsRecord::* /*member*/) {
  return f.Kind == FieldKind::RESERVED && f.Size == N;
}

// Every field fits its member, has a limit only as a text and a default only as a number or a
// text, and ends where the next one starts; the last one ends with the record.
constexpr bool LayoutHolds() {
  std::size_t end = 0;
  for (const SettingsField& f : SETTINGS_FIELDS) {
    const bool fits = std::visit([&f](auto member) { return Fits(f, member); }, f.Member);
    const bool text = f.Kind == FieldKind::TEXT;
    const bool number = f.Kind == FieldKind::UNSIGNED_8 || f.Kind == FieldKind::UNSIGNED_16 ||
                        f.Kind == FieldKind::SIGNED_32;
    if (!fits || f.Offset != end || (f.Limit != 0) != text || (!number && f.Initial != 0) ||
        (!text && f.InitialText[0] != '\0')) {
      return false;
    }
    end = f.Offset + f.Size;
  }
  return end == SETTINGS_FILE_SIZE;
}
static_assert(LayoutHolds());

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

// One field from or into its member, by the member's type.
void Get(const std::string& bytes, const SettingsField& f, uint8_t& out) {
  out = Byte(bytes, f.Offset);
}
void Get(const std::string& bytes, const SettingsField& f, uint16_t& out) {
  out = GetU16(bytes, f.Offset);
}
void Get(const std::string& bytes, const SettingsField& f, int32_t& out) {
  out = GetI32(bytes, f.Offset);
}
void Get(const std::string& bytes, const SettingsField& f, HistorySlots& out) {
  GetSlots(bytes, f.Offset, out);
}
void Get(const std::string& bytes, const SettingsField& f, DosDate& out) {
  out = GetDate(bytes, f.Offset);
}
void Get(const std::string& bytes, const SettingsField& f, std::string& out) {
  out = GetString(bytes, f.Offset, f.Limit);
}
template <std::size_t N>
void Get(const std::string& bytes, const SettingsField& f, std::array<uint8_t, N>& out) {
  GetBytes(bytes, f.Offset, out);
}

void Put(std::string& bytes, const SettingsField& f, uint8_t value) {
  PutU8(bytes, f.Offset, value);
}
void Put(std::string& bytes, const SettingsField& f, uint16_t value) {
  PutU16(bytes, f.Offset, value);
}
void Put(std::string& bytes, const SettingsField& f, int32_t value) {
  PutI32(bytes, f.Offset, value);
}
void Put(std::string& bytes, const SettingsField& f, const HistorySlots& value) {
  PutSlots(bytes, f.Offset, value);
}
void Put(std::string& bytes, const SettingsField& f, const DosDate& value) {
  PutDate(bytes, f.Offset, value);
}
void Put(std::string& bytes, const SettingsField& f, const std::string& value) {
  PutString(bytes, f.Offset, value, f.Limit);
}
template <std::size_t N>
void Put(std::string& bytes, const SettingsField& f, const std::array<uint8_t, N>& value) {
  PutBytes(bytes, f.Offset, value);
}

// A field's default: its number or its text; the others stay as SettingsRecord{} has them.
template <class T>
void SetInitial(const SettingsField& f, T& value) {
  if constexpr (std::is_integral_v<T>) {
    value = static_cast<T>(f.Initial);
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = f.InitialText;
  }
}

// ---- the file ----

// Replaces TOVIK.DAT with the record, flushed to disk, or ends the program with the old file
// as it was.
void WriteSettingsFile(const SettingsRecord& record) {
  const std::string bytes = EncodeSettings(record);
  DosError err;
  AtomicFile out;
  if (!out.Create(SETTINGS_FILE_NAME, &err) || !out.Write(bytes.data(), bytes.size(), &err) ||
      !out.Commit(Durability::FLUSHED, &err)) {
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
      !out.Commit(Durability::FLUSHED, Placement::ONLY_IF_ABSENT, &existed, &err)) {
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
  for (const SettingsField& f : SETTINGS_FIELDS) {
    std::visit([&](auto member) { Put(bytes, f, record.*member); }, f.Member);
  }
  return bytes;
}

SettingsRecord DecodeSettings(const std::string& bytes) {
  // Bytes beyond the string are never read: a short input reads as zeros past its end.
  SettingsRecord record;
  for (const SettingsField& f : SETTINGS_FIELDS) {
    std::visit([&](auto member) { Get(bytes, f, record.*member); }, f.Member);
  }
  return record;
}

void ApplyDefaults(SettingsRecord& record) {
  record = SettingsRecord{};
  for (const SettingsField& f : SETTINGS_FIELDS) {
    std::visit([&](auto member) { SetInitial(f, record.*member); }, f.Member);
  }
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

void LockSettings(RunLock& lock, const LockWaitObserver& keep_waiting) {
  DosError err;
  if (!TryLockSettings(lock, &err, keep_waiting)) {
    ExitWithReport(err);
  }
}

bool TryLockSettings(RunLock& lock, DosError* err, const LockWaitObserver& keep_waiting) {
  return lock.Acquire(SETTINGS_FILE_NAME, SETTINGS_LOCK_WAIT_SECONDS, err, keep_waiting);
}

bool PeekLogPath(std::string* log_path) {
  SettingsRecord record;
  ApplyDefaults(record);
  DosFile file;
  DosError err;
  if (!file.OpenRead(SETTINGS_FILE_NAME, &err)) {
    *log_path = record.LogPath;
    return err.Code == DOS_FILE_NOT_FOUND;
  }
  uint64_t size = 0;
  if (!file.Size(&size, &err) || (size != SETTINGS_FILE_SIZE && size != LEGACY_FILE_SIZE)) {
    return false;
  }
  std::string bytes(size, '\0');
  if (!file.ReadExact(bytes.data(), bytes.size(), &err)) {
    return false;
  }
  // The layout of 377 bytes has no LogPath: the default's, as a load would give it.
  *log_path = size == SETTINGS_FILE_SIZE ? DecodeSettings(bytes).LogPath : record.LogPath;
  return true;
}

std::string RunningUnlockedText(const RunLock& lock) {
  return "running without the board's lock: " + lock.Problem();
}

void SaveSettingsKeepingHistory(SettingsRecord& record) {
  DosFile file;
  DosError err;
  if (file.OpenRead(SETTINGS_FILE_NAME, &err)) {
    const uint64_t size = SizeOrExit(file);
    if (size == SETTINGS_FILE_SIZE || size == LEGACY_FILE_SIZE) {
      std::string bytes(size, '\0');
      if (!file.ReadExact(bytes.data(), bytes.size(), &err)) {
        ExitWithReport(err);
      }
      // The history as a load would leave it (converted, filled, PickIndex 1 for 0), so that
      // a save with nothing run since the load keeps what the load gave.
      SettingsRecord now;
      ApplyDefaults(now);
      if (size == LEGACY_FILE_SIZE) {
        ConvertLegacy(bytes, now);
      } else {
        now = DecodeSettings(bytes);
      }
      FinishLoad(now);
      record.CallTotals = now.CallTotals;
      record.MessageTotals = now.MessageTotals;
      record.MessageAdjust = now.MessageAdjust;
      record.CallAdjust = now.CallAdjust;
      record.CallsFallSeen = now.CallsFallSeen;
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
