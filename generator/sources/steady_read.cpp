#include "generator/sources/steady_read.h"

#include "platform/files/dos_files.h"

namespace tovik {

namespace {

bool Look(const std::string& name, FileStamp* stamp) {
  DosFile file;
  DosError err;
  return file.OpenRead(name, &err) && file.Stamp(stamp, &err);
}

bool WaitUntilStill(Clock& clock, const std::string& name) {
  FileStamp before;
  if (!Look(name, &before)) {
    return false;
  }
  for (int i = 0; i < STILL_LOOKS; ++i) {
    clock.Pause(STILL_PAUSE);
    FileStamp after;
    if (!Look(name, &after)) {
      return false;
    }
    if (after == before) {
      return true;
    }
    before = after;
  }
  return false;
}

}  // namespace

MessagesReading RecheckWhenStill(const GeneratorContext& run, const std::string& name,
                                 std::size_t record_size, const MessagesReading& first,
                                 const std::function<RecordRead()>& reread) {
  const bool still = WaitUntilStill(run.Time, name);
  const RecordRead again = reread();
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
