/*
 * Confirms a first sum by waiting until two successive stamps of the file match, then summing it a
 * second time through the caller's function. A failed open or stamp counts as not still, and the
 * reading then comes back not Counted.
 */
#include "generator/sources/steady_read.h"

#include "platform/files/dos_files.h"

namespace tovik {

namespace {

bool Look(const DosDirectory& board, const std::string& name, FileStamp* stamp) {
  DosFile file;
  DosError err;
  return file.OpenRead(board, name, &err) && file.Stamp(stamp, &err);
}

bool WaitUntilStill(const GeneratorContext& run, const std::string& name) {
  FileStamp before;
  if (!Look(run.Board, name, &before)) {
    return false;
  }
  for (int i = 0; i < STILL_LOOKS; ++i) {
    run.Time.Pause(STILL_PAUSE);
    FileStamp after;
    if (!Look(run.Board, name, &after)) {
      return false;
    }
    if (after == before) {
      return true;
    }
    // Each look is compared with the one just before it, so a file that changed early can still
    // settle later.
    before = after;
  }
  return false;
}

}  // namespace

MessagesReading RecheckWhenStill(const GeneratorContext& run, const std::string& name,
                                 std::size_t record_size, const MessagesReading& first,
                                 const std::function<RecordRead()>& reread) {
  const bool still = WaitUntilStill(run, name);
  const RecordRead again = reread();
  // With 1024-byte records, 2048 bytes pass and 2500 leave 452 over.
  if (still && again.Sum == first.Sum && again.Bytes % record_size == 0) {
    return first;
  }
  MessagesReading unsteady;
  unsteady.Sum = first.Sum;
  unsteady.Counted = false;
  unsteady.Trouble = name + " changed while it was read: messages not counted this run";
  return unsteady;
}

}  // namespace tovik
