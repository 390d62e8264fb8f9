/*
 * Holds the arithmetic and bar pieces for drawing a graph: running totals become daily
 * differences, and values become rows. Bars and the goal line both get their height from
 * BarHeight, so a bar equal to the goal has its top on the goal's row.
 */
#include "common/graph_geometry.h"

#include <algorithm>
#include <iterator>

#include "common/screen_glyphs.h"

namespace tovik {

namespace {

constexpr char BAR_25[] = {' ', FULL_BLOCK, FULL_BLOCK, '\0'};
constexpr char BAR_37[] = {RIGHT_HALF_BLOCK, FULL_BLOCK, '\0'};
constexpr char BAR_75_ODD[] = {MEDIUM_SHADE, '\0'};
constexpr char BAR_75_EVEN[] = {FULL_BLOCK, '\0'};

// Indexed by DaysMode: DAYS_25, DAYS_37, DAYS_75.
constexpr DayMode DayModeTable[] = {
    {25, 3, "   ", BAR_25, BAR_25},
    {37, 2, "  ", BAR_37, BAR_37},
    {75, 1, " ", BAR_75_ODD, BAR_75_EVEN},
};

}  // namespace

void NormaliseHistory(HistorySlots& totals, HistorySlots& diffs, int32_t& max) {
  // Filling the leading zeros keeps the first real total from showing as one huge day: 0, 0, 5000,
  // 5030 becomes 5000, 5000, 5000, 5030, with differences 0, 0, 0, 30.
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

const DayMode* DayModeOf(uint8_t days_mode) {
  return days_mode < std::size(DayModeTable) ? &DayModeTable[days_mode] : nullptr;
}

int DaysShown(uint8_t days_mode) {
  const DayMode* mode = DayModeOf(days_mode);
  return mode != nullptr ? mode->Days : 0;
}

const char* BarPiece(const DayMode& mode, int day) {
  return day % 2 == 1 ? mode.BarOdd : mode.BarEven;
}

int BarHeight(int64_t value, int64_t scale) {
  if (value <= 0) {
    return 0;
  }
  scale = std::max<int64_t>(scale, 1);
  // Rounds up, so a small positive value still shows: 21 at scale 10 takes 3 rows, and 500 is cut
  // from 50 rows to 17.
  return static_cast<int>(std::min<int64_t>((value + scale - 1) / scale, GRAPH_ROWS));
}

int GoalRow(int64_t goal, int64_t scale) {
  if (goal < 1) {
    return 0;
  }
  return GRAPH_ROWS + 1 - BarHeight(goal, scale);
}

std::string GoalLabel(int64_t goal) { return " Goal: " + std::to_string(goal) + " "; }

int GoalDashes(std::size_t label_size) {
  // Lead, label and dashes add up to GRAPH_WIDTH unless the label is too long for it.
  return std::max(GRAPH_WIDTH - GOAL_LEAD - static_cast<int>(label_size), 0);
}

}  // namespace tovik
