#pragma once

// The colours of the run's console lines, as PC colour numbers (16 and up blink). A colour,
// once set, stays for every line after it until the next change.
namespace tovik {

inline constexpr int COLOR_NORMAL = 7;     // the console's own grey, left when the run ends
inline constexpr int COLOR_QUIET = 9;      // progress lines, the copies, "No new information"
inline constexpr int COLOR_BANNER = 10;    // the banner and "TOVIK finished."
inline constexpr int COLOR_PROGRESS = 14;  // fetching the totals, and what TOVIK.DAT says
inline constexpr int COLOR_HEADING = 15;   // the heading of each graph and of the copies
inline constexpr int COLOR_TROUBLE = 28;   // bright red, blinking: a copy that failed

}  // namespace tovik
