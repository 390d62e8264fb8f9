#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/sources/board_source.h"

// WWIV 5, from the BBS's directory (the one holding data/).
//
// data/status.dat: one packed statusrec_t of 151 bytes (sdk/vardec.h), little-endian: date1
// "MM/DD/YY" (9 bytes, the day the counts of today belong to) at 0, localposts at 69, users at
// 71, callstoday at 75, msgposttoday at 77 (16 bits each), callernum1 at 94 (32 bits, the
// total of calls), days at 120. A post of the board's own users adds one to localposts,
// msgposttoday and the user's msgpost (bbs/msgbase1.cpp); a message that network2 imports
// adds one to msgposttoday alone (sdk/msgapi/message_area_wwiv.cpp). Today's posts are
// therefore localposts, as the day's zlog.dat record takes them (bbs/sysopf.cpp, beginday).
// data/user.lst: records of 1024 bytes, record 0 unused; msgpost, the user's posts, unsigned
// 16-bit at 694. The messages are the sum over every record from 1 on.
// data/zlog.dat: 97 records of 21 bytes, newest first: date "MM/DD/YY" (9 bytes), then 16-bit
// active, calls, posts, email, fback and up; unused records at the end have an empty date.
//
// Totals beyond what TOVIK.DAT holds (callernum1, or the users' posts added up, over
// 2147483647) end the run with DOS_INVALID_DATA naming the total, never wrapped.
namespace tovik {

inline constexpr std::size_t WWIV_STATUS_BYTES = 151;
inline constexpr std::size_t WWIV_DATE1_OFFSET = 0;
inline constexpr std::size_t WWIV_LOCAL_POSTS_OFFSET = 69;
inline constexpr std::size_t WWIV_CALLS_TODAY_OFFSET = 75;
inline constexpr std::size_t WWIV_CALLER_NUM_OFFSET = 94;
inline constexpr std::size_t WWIV_USER_BYTES = 1024;
inline constexpr std::size_t WWIV_MSGPOST_OFFSET = 694;
inline constexpr std::size_t WWIV_ZLOG_BYTES = 21;
inline constexpr std::size_t WWIV_ZLOG_COUNT = 97;
inline constexpr std::size_t WWIV_ZLOG_CALLS_OFFSET = 11;
inline constexpr std::size_t WWIV_ZLOG_POSTS_OFFSET = 13;
inline constexpr std::size_t WWIV_DATE_BYTES = 9;
// user.lst is read a thousand records at a time.
inline constexpr std::size_t WWIV_USERS_PER_READ = 1024;

struct WwivStatus {
  uint32_t CallerNum = 0;
  std::optional<DosDate> Date1;  // when readable
  uint16_t CallsToday = 0;
  uint16_t LocalPostsToday = 0;
};

// "MM/DD/YY" (the rest of the 9 bytes a NUL); the century is the one that puts the date
// nearest to today. Nothing for anything else.
std::optional<DosDate> ParseWwivDate(const char* bytes, const DosDate& today);
// status.dat's bytes; false with *what when they are not one.
bool ParseWwivStatus(const std::string& bytes, const DosDate& today, WwivStatus* status,
                     std::string* what);
// zlog.dat's bytes: the days up to the first empty record.
bool ParseWwivLog(const std::string& bytes, const DosDate& today, std::vector<DayCounts>* days,
                  std::string* what);

std::unique_ptr<BoardSource> MakeWwivSource(const GeneratorContext& run,
                                            const std::string& bbs_dir);

}  // namespace tovik
