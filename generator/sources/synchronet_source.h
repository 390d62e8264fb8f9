#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generator/sources/board_source.h"

// Synchronet (3.20 and later), from its ctrl directory.
//
// dsts.ini: the daily statistics (src/sbbs3/getstats.c, fwrite_dstats). Root keys Date (the
// last day change, "Mon DD YYYY" of local time), LastWrite and PrevLastWrite; sections
// [Today] and [Total], each with tab-indented keys Logons, Timeon, Uploads, UploadB,
// Dnloads, DnloadB, Posts, Email, Feedback and NewUsers, written with "%u". The totals are
// [Total] Logons and [Total] Posts: a logon of the board (logon.cpp, logonstats) and a post
// of its users (userdat.c, user_posted_msg) add one to [Today] and [Total] alike. [Today]
// holds what happened since the day change of Date.
//
// csts.tab: one row per day change, tab-separated, each padded with tabs to 128 bytes with its
// line feed, under a header row naming the columns (Date Logons Timeon Uploads UploadB Dnloads
// DnloadB Posts Email Feedback NewUsers). At a day change (logon.cpp, logonstats) the board
// sets the date to now, writes [Today] as a row with that Date (getstats.c, fwrite_cstats)
// and clears [Today]: a row holds what happened from the day change before it, the previous
// row's Date, to its own. A board that is down for days changes day once when it is back, so
// a row's counts belong to the previous row's Date; the first row read, whose previous row is
// not known, to the day before its own.
//
// Older versions kept a binary dsts.dab without a total of posts; for them the totals are
// given with --calls and --messages. A board upgraded from one (main.cpp converts dsts.dab
// and csts.dab; getstats.c reads no posts total from dsts.dab) has [Total] Posts counted from
// the upgrade, and csts.tab rows from before it.
//
// A total beyond what TOVIK.DAT holds (over 2147483647) ends the run with DOS_INVALID_DATA
// naming it.
namespace tovik {

inline constexpr const char* SYNCHRONET_DAILY_NAME = "dsts.ini";
inline constexpr const char* SYNCHRONET_LOG_NAME = "csts.tab";
inline constexpr std::size_t SYNCHRONET_DAILY_LIMIT = 64 * 1024;
// The rows read from the end of csts.tab: far more than the history's 80 days.
inline constexpr std::size_t SYNCHRONET_LOG_TAIL = 256 * 128;

struct SynchronetStats {
  uint32_t TotalLogons = 0;
  uint32_t TotalPosts = 0;
  bool HasToday = false;  // Date and [Today] are there and readable
  DayCounts Today;
};

// dsts.ini's text; false with *what saying what is wrong.
bool ParseSynchronetDaily(const std::string& text, SynchronetStats* stats, std::string* what);
// header: csts.tab's first line; rows: the file, or its end, whose first line is no row (the
// header, or a row the end cut). A last line without its line feed is still being written and
// is left out.
bool ParseSynchronetLog(const std::string& header, const std::string& rows,
                        std::vector<DayCounts>* days, std::string* what);

std::unique_ptr<BoardSource> MakeSynchronetSource(const GeneratorContext& run,
                                                  const std::string& ctrl_dir);

}  // namespace tovik
