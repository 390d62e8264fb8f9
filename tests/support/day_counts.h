#pragma once
#include <ostream>

#include "generator/sources/board_source.h"

// Days of a board's own history, compared and printed by the tests.
namespace tovik {

inline bool operator==(const DayCounts& a, const DayCounts& b) {
  return a.Date.Year == b.Date.Year && a.Date.Month == b.Date.Month && a.Date.Day == b.Date.Day &&
         a.Calls == b.Calls && a.Messages == b.Messages;
}

inline void PrintTo(const DayCounts& d, std::ostream* os) {
  *os << d.Date.Year << "-" << d.Date.Month << "-" << d.Date.Day << ": " << d.Calls << " calls, "
      << d.Messages << " messages";
}

}  // namespace tovik
