/*
 * Works on the text of names alone: just the last dot counts, so A.B.DAT gives A.B.LCK and NAME
 * gives NAME.LCK.
 */
#include "platform/files/run_lock.h"

namespace tovik {

std::string LockFileNameFor(const std::string& base_name) {
  const std::size_t dot = base_name.rfind('.');
  return (dot == std::string::npos ? base_name : base_name.substr(0, dot)) + ".LCK";
}

std::string DosBaseName(const std::string& dos_name) {
  const std::size_t cut = dos_name.find_last_of("\\/:");
  return cut == std::string::npos ? dos_name : dos_name.substr(cut + 1);
}

}  // namespace tovik
