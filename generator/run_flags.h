#pragma once

namespace tovik {

// The two flags of one run: set by the command line and the intake, read by the log and the
// driver.
struct RunFlags {
  bool RunChanged = false;      // screens are written, TOVIK.DAT saved, exit code 0
  bool ForceRequested = false;  // an argument was FORCE
  bool NoUsers = false;         // USERS.BBS held no whole record: its messages were not counted
};

}  // namespace tovik
