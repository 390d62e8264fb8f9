#pragma once
#include <string>

namespace tovik {

// The flags of one run: set by the command line and the intake, read by the log and the
// driver.
struct RunFlags {
  bool RunChanged = false;        // screens are written, TOVIK.DAT saved, exit code 0
  bool RecordChanged = false;     // TOVIK.DAT saved though the graphs stay as they are
  bool ForceRequested = false;    // an argument was FORCE
  bool NoUsers = false;           // the messages were not counted (USERS.BBS held no whole record)
  std::string MessagesTrouble{};  // why, for the log's "!" line; empty: USERS.BBS held no user
  std::string CallsTrouble{};     // a fall of the calls total, for the log's "!" line
};

}  // namespace tovik
