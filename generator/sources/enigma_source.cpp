#include "generator/sources/board_source.h"
#include "platform/base/dos_error.h"

namespace tovik {

// Until the ENiGMA½ reader is built in, --bbs enigma is a parameter this build cannot serve.
std::unique_ptr<BoardSource> MakeEnigmaSource(const std::string& db_dir) {
  (void)db_dir;
  ExitProgram(DOS_INVALID_PARAMETER, {"tovik: --bbs enigma is not available in this build"});
}

}  // namespace tovik
