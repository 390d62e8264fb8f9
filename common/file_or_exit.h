#pragma once
#include "platform/files/dos_files.h"

// File steps after which a run cannot go on: a failure ends the program with the error's
// number (ExitWithReport).
namespace tovik {

void CloseOrExit(DosFile& file);

}  // namespace tovik
