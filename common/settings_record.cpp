#include "common/settings_record.h"

#include <algorithm>
#include <type_traits>
#include <variant>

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

void DecodeLegacySettings(const std::string& bytes, SettingsRecord& record) {
  record.CallsGoal = GetI32(bytes, LEGACY_OFF_CALLS_GOAL);
  record.LastRunDate = GetDate(bytes, LEGACY_OFF_DATE);
  for (std::size_t i = 1; i <= LEGACY_TOTAL_COUNT; ++i) {
    record.CallTotals[LEGACY_FIRST_SLOT + i - 1] = GetI32(bytes, LEGACY_OFF_TOTALS * i);
  }
}

}  // namespace tovik
