/*
 * Builds both halves of a settings test: byte strings put together by hand, independent of the
 * encoder, and records with known contents. Le16, Le32 and Counted make the pieces of a stored
 * file, and Put lays such a piece over an existing image at a given offset. Defaults and Distinct
 * supply records to encode or to compare with decoded ones, and ExpectSameRecord does the
 * comparing.
 */
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/settings_record.h"

// TOVIK.DAT's bytes as the tests write them out, and records to compare field by field.
namespace tovik::test {

inline std::string Le32(int32_t value) {
  // Shifting is done on the unsigned form, so negative values come out in two's complement: -2
  // becomes FE FF FF FF.
  const uint32_t v = static_cast<uint32_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Low byte first: 0x1234 becomes 34 12.
inline std::string Le16(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A string field as stored: the length byte, then the characters.
inline std::string Counted(const std::string& text) {
  // The length has one byte, so text may hold at most 255 characters.
  return static_cast<char>(text.size()) + text;
}

// Overwrites in place, so the length stays the same while part fits. A part reaching past the end
// makes bytes longer, and an offset beyond the end throws std::out_of_range.
inline void Put(std::string& bytes, std::size_t offset, const std::string& part) {
  bytes.replace(offset, part.size(), part);
}

inline SettingsRecord Defaults() {
  SettingsRecord record;
  ApplyDefaults(record);
  return record;
}

// Compares every field, so a failure names the field.
inline void ExpectSameRecord(const SettingsRecord& a, const SettingsRecord& b) {
  // EXPECT_EQ carries on after a mismatch, so one call reports all the fields that differ.
  EXPECT_EQ(a.FormatMark, b.FormatMark);
  EXPECT_EQ(a.CallsGoal, b.CallsGoal);
  EXPECT_EQ(a.CallTotals, b.CallTotals);
  EXPECT_EQ(a.MessageTotals, b.MessageTotals);
  EXPECT_EQ(a.MessageAdjust, b.MessageAdjust);
  EXPECT_EQ(a.LastRunDate.Year, b.LastRunDate.Year);
  EXPECT_EQ(a.LastRunDate.Month, b.LastRunDate.Month);
  EXPECT_EQ(a.LastRunDate.Day, b.LastRunDate.Day);
  EXPECT_EQ(a.NumberColor, b.NumberColor);
  EXPECT_EQ(a.TitleColor, b.TitleColor);
  EXPECT_EQ(a.RulerColor, b.RulerColor);
  EXPECT_EQ(a.DateColor, b.DateColor);
  EXPECT_EQ(a.BarColor, b.BarColor);
  EXPECT_EQ(a.GoalColor, b.GoalColor);
  EXPECT_EQ(a.DaysMode, b.DaysMode);
  EXPECT_EQ(a.BbsName, b.BbsName);
  EXPECT_EQ(a.AvatarEnabled, b.AvatarEnabled);
  EXPECT_EQ(a.CallAdjust, b.CallAdjust);
  EXPECT_EQ(a.OutputPath, b.OutputPath);
  EXPECT_EQ(a.Reserved784, b.Reserved784);
  EXPECT_EQ(a.MessagesGoal, b.MessagesGoal);
  EXPECT_EQ(a.UsersPath, b.UsersPath);
  EXPECT_EQ(a.PickIndex, b.PickIndex);
  EXPECT_EQ(a.LogPath, b.LogPath);
  EXPECT_EQ(a.CallsFallSeen, b.CallsFallSeen);
  EXPECT_EQ(a.Reserved959, b.Reserved959);
  EXPECT_EQ(a.RedrawPending, b.RedrawPending);
  EXPECT_EQ(a.Reserved961, b.Reserved961);
}

// A record in which every field holds a value of its own, strings at their maximum.
inline SettingsRecord Distinct() {
  SettingsRecord r;
  r.FormatMark = 0x1234;
  r.CallsGoal = -2;
  for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
    r.CallTotals[i] = static_cast<int32_t>(i) * 1000 + 7;
    // The index is made signed before it is negated; slot 2 holds -7 here and 2007 in CallTotals.
    r.MessageTotals[i] = -static_cast<int32_t>(i) * 3 - 1;
  }
  r.MessageAdjust = INT32_MAX;
  r.LastRunDate = {2026, 12, 22};
  r.NumberColor = 1;
  r.TitleColor = 2;
  r.RulerColor = 3;
  r.DateColor = 4;
  r.BarColor = 5;
  r.GoalColor = 28;
  r.DaysMode = 2;
  r.BbsName = std::string(BBS_NAME_MAX, 'b');
  r.AvatarEnabled = 1;
  // Four different bytes, stored low byte first as 01 02 03 04, show a wrong byte order;
  // MessagesGoal below has them the other way round.
  r.CallAdjust = 0x04030201;
  r.OutputPath = std::string(OUTPUT_PATH_MAX, 'o');
  r.Reserved784.fill(0xAA);
  r.MessagesGoal = 0x01020304;
  r.UsersPath = std::string(USERS_PATH_MAX, 'u');
  r.PickIndex = 0xBEEF;
  r.LogPath = std::string(LOG_PATH_MAX, 'l');
  r.CallsFallSeen = 0x58;
  r.Reserved959 = {0x59};
  r.RedrawPending = 1;
  r.Reserved961.fill(0x61);
  return r;
}

// Slots({5, 6}, 0) gives 5, 6, 0, 0 and so on. The leading values must not outnumber the slots, as
// i is not checked against the size.
inline HistorySlots Slots(std::initializer_list<int32_t> leading, int32_t rest) {
  HistorySlots slots;
  slots.fill(rest);
  std::size_t i = 0;
  for (int32_t v : leading) {
    slots[i++] = v;
  }
  return slots;
}

}  // namespace tovik::test
