#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/settings_record.h"
#include "generator/sources/board_source.h"

// The board's totals from SYSINFO.BBS and USERS.BBS, the source of a run without --bbs.
//
// SYSINFO.BBS (in the board's directory): records of 168 bytes; the first four bytes of the first
// are the total of calls, signed 32-bit little-endian. USERS.BBS (in UsersPath): one record of
// 158 bytes per user, the user's posted messages an unsigned 16-bit little-endian number at
// offset 128. Both files are only read.
namespace tovik {

inline constexpr std::size_t SYSINFO_RECORD_SIZE = 168;
inline constexpr std::size_t USER_RECORD_SIZE = 158;
inline constexpr std::size_t USER_MESSAGES_OFFSET = 128;
// USERS.BBS is read in blocks of 414 records (65412 bytes), several blocks per read call: on
// a large BBS the number of calls, not the copying, was what set the intake apart from a
// plain copy of the file (bench/users_bbs_budget.sh). A megabyte measured faster than one
// block and than 2, 4 or 8 blocks.
inline constexpr std::size_t USERS_PER_BLOCK = 414;
inline constexpr std::size_t USERS_BLOCKS_PER_READ = 16;
inline constexpr std::size_t USERS_PER_READ = USERS_PER_BLOCK * USERS_BLOCKS_PER_READ;
inline constexpr std::size_t USERS_BUFFER_SIZE = USERS_PER_READ * USER_RECORD_SIZE;  // 1046592
inline constexpr const char* SYSINFO_NAME = "SYSINFO.BBS";
inline constexpr const char* USERS_NAME = "USERS.BBS";

// Ends the program with code 2 when SYSINFO.BBS cannot be opened or is no plain file (a
// device or a FIFO, whose reads may never end).
int32_t ReadTotalCalls(const GeneratorContext& run);
// The sum of every user's message count (wrapping at 32 bits); code 3 when USERS.BBS cannot
// be opened or is no plain file. A trailing partial record is ignored. *records, when given,
// receives the number of whole records, *bytes the number of bytes read. Each read call is
// shown to the run's observer.
uint32_t SumUserMessages(const GeneratorContext& run, const SettingsRecord& record,
                         uint64_t* records = nullptr, uint64_t* bytes = nullptr);

// SYSINFO.BBS and USERS.BBS. A USERS.BBS without a whole record (being rewritten, or emptied)
// is not counted: no board runs without a user, and counting every message as deleted would
// come back as a spike of new ones on the next run. A sum lower than the last is read again
// once the file stands still (RecheckWhenStill).
std::unique_ptr<BoardSource> MakeBbsFilesSource(const GeneratorContext& run,
                                                const SettingsRecord& record);

}  // namespace tovik
