#include <ctime>

#include "platform/process/clock_host.h"

namespace tovik::host {

// Under faketime, time() is the faked one.
bool LocalNow(std::tm* local) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, local) != nullptr;
}

}  // namespace tovik::host
