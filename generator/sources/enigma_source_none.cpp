#include "generator/sources/enigma_source.h"
#include "platform/base/dos_error.h"

namespace tovik {

bool EnigmaBoardsReadable() { return false; }

// The build for a host without SQLite: ENiGMA's databases cannot be read there.
std::unique_ptr<BoardSource> MakeEnigmaSource(const std::string& db_dir) {
  (void)db_dir;
  ExitProgram(DOS_INVALID_PARAMETER,
              {"\a*** Error: --bbs enigma needs SQLite, which this tovik was built without"});
}

}  // namespace tovik
