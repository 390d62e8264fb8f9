#include <string>

#include "platform/files/dos_files.h"

// A DOS name is a native name on Windows: the file system looks it up.
namespace tovik {

std::string HostPath(const DosDirectory& /*base*/, const std::string& dos_name) { return dos_name; }

}  // namespace tovik
