#pragma once
#include <string>
#include <string_view>

// Where a program's help sends the reader for the rest: the manual as this host's package
// ships it (a manual page on POSIX hosts, a text file beside the programs in the Windows ZIP).
namespace tovik {

// The manual of page in section, as the reader finds it: "tovik(1)", or on Windows the ZIP's
// "TOVIK.TXT" (and "TOVIKCFG.TXT", "TOVIKDAT.TXT" for tovikcfg(1) and tovik(5)).
std::string ManualName(std::string_view page, int section);

}  // namespace tovik
