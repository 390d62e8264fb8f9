#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "generator/run_context.h"
#include "generator/sources/board_source.h"

// A second reading of a user file whose sum fell. A BBS rewrites its user file in place, so a
// run that reads it meanwhile sums only the part already written, and the missing messages
// would be taken for deleted users and kept in MessageAdjust for good. A fall is believed
// only when a second read, after the file has stood still, gives the same sum from a file of
// whole records.
namespace tovik {

// The file stands still when two looks STILL_PAUSE apart find it the same; a run gives up
// after STILL_LOOKS pauses, so it never hangs on a file that keeps changing.
inline constexpr std::chrono::milliseconds STILL_PAUSE{100};
inline constexpr int STILL_LOOKS = 10;

struct RecordRead {
  uint32_t Sum = 0;
  uint64_t Bytes = 0;
};

// Waits for the named file (named from the run's board) to stand still (pausing on the run's
// clock), reads it again through
// reread and returns first when both agree; otherwise a reading that is not Counted, with the
// log's "!" line naming the file.
MessagesReading RecheckWhenStill(const GeneratorContext& run, const std::string& name,
                                 std::size_t record_size, const MessagesReading& first,
                                 const std::function<RecordRead()>& reread);

}  // namespace tovik
