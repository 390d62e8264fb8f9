#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The BBS's files as the tests write them, from the layout the BBS defines (not from the
// program's own constants, so a wrong size or offset there shows).
namespace tovik::test {

inline constexpr std::size_t BBS_SYSINFO_RECORD = 168;
inline constexpr std::size_t BBS_USER_RECORD = 158;

// SYSINFO.BBS: the call total little-endian in the first four bytes of size bytes (one record
// by default; fewer than four bytes keep what fits).
std::string SysinfoBytes(uint32_t calls, std::size_t size = BBS_SYSINFO_RECORD);
// USERS.BBS: one record per count, the count little-endian at offset 128 and every other byte
// filler; then tail bytes 0xFF of a partial record.
std::string UsersBytes(const std::vector<uint16_t>& counts, std::size_t tail = 0,
                       char filler = 'u');

// Synchronet's ctrl/dsts.ini as the board writes it: root Date ("Mon DD YYYY"), LastWrite
// and PrevLastWrite, then [Today] and [Total] (unless total is false) with tab-indented keys.
struct SynchronetDay {
  uint32_t Logons = 0;
  uint32_t Posts = 0;
};
std::string SynchronetDailyText(const std::string& date, SynchronetDay today, SynchronetDay total,
                                bool with_total = true);
// ctrl/csts.tab: the header row and one row per day change ("YYYYMMDD"), each padded with
// tabs to 128 bytes with its line feed.
struct SynchronetRow {
  std::string Date;
  uint32_t Logons = 0;
  uint32_t Posts = 0;
};
std::string SynchronetLogText(const std::vector<SynchronetRow>& rows);

// WWIV 5: data/status.dat (a packed statusrec_t of 151 bytes, cut or padded to size),
// data/user.lst (1024-byte records, record 0 unused, msgpost at 694) and data/zlog.dat (97
// records of 21 bytes, newest first, empty ones at the end), as sdk/vardec.h lays them out.
inline constexpr std::size_t WWIV_STATUS_SIZE = 151;
inline constexpr std::size_t WWIV_USER_RECORD = 1024;
inline constexpr std::size_t WWIV_ZLOG_RECORD = 21;
inline constexpr std::size_t WWIV_ZLOG_RECORDS = 97;
struct WwivStatus {
  std::string Date1 = "03/05/26";  // "MM/DD/YY"
  uint16_t CallsToday = 0;
  // Today's posts of the board's users: bbs/msgbase1.cpp adds each to localposts and to
  // msgposttoday (and to the user's msgpost in user.lst).
  uint16_t LocalPosts = 0;
  // Messages network2 imported today: sdk/msgapi/message_area_wwiv.cpp adds each to
  // msgposttoday alone, which the file holds as LocalPosts + ImportsToday.
  uint16_t ImportsToday = 0;
  uint32_t CallerNum = 0;  // callernum1, the total of calls
  uint16_t Users = 0;
};
std::string WwivStatusBytes(const WwivStatus& status, std::size_t size = WWIV_STATUS_SIZE);
std::string WwivUsersBytes(const std::vector<uint16_t>& posts, std::size_t tail = 0);
struct WwivDay {
  std::string Date;  // "MM/DD/YY"; empty: an empty record
  uint16_t Calls = 0;
  uint16_t Posts = 0;
};
std::string WwivZlogBytes(const std::vector<WwivDay>& newest_first,
                          std::size_t records = WWIV_ZLOG_RECORDS);

}  // namespace tovik::test
