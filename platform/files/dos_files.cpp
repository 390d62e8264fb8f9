#include "platform/files/dos_files.h"

#include <utility>

// The members of the file layer that both hosts' twins share: nothing here calls the host.
namespace tovik {

DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) {
  other.fd_ = -1;
}

bool DosFile::ReadExact(void* buffer, std::size_t count, DosError* err) {
  std::size_t got = 0;
  if (!Read(buffer, count, &got, err)) {
    return false;
  }
  if (got != count) {
    return FailWithErrno(err, name_, "read", DOS_READ_PAST_END);
  }
  return true;
}

}  // namespace tovik
