#include "platform/base/ascii_case.h"
#include "platform/base/manuals.h"

namespace tovik {

// The ZIP holds the pages as text: tovik(5), the file's page, is TOVIKDAT.TXT.
std::string ManualName(std::string_view page, int section) {
  std::string name;
  for (const char c : page) {
    name += AsciiUpper(c);
  }
  return name + (section == 5 ? "DAT" : "") + ".TXT";
}

}  // namespace tovik
