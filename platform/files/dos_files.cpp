/*
 * Gives each open file one owner: a DosFile holds a host handle, which a move hands on and the
 * destructor closes. Seek, Size and Truncate check the handle and any offset before passing the
 * work to the host functions. Two counters serve the whole program, one of write calls and one
 * that switches on the cleanup of stale temporaries.
 */
#include "platform/files/dos_files.h"

#include <atomic>
#include <climits>
#include <utility>

#include "platform/files/dos_files_host.h"

// The members of the file layer that both hosts' twins share: nothing here calls the host.
namespace tovik {

namespace {

std::atomic<uint64_t> write_calls{0};
// A count, not a flag: with two StaleTemporariesRemoved alive, the end of one leaves 1 and the
// cleanup stays on.
int stale_cleanups = 0;

}  // namespace

namespace files {

void CountWriteCall() { ++write_calls; }

bool RemovingStaleTemporaries() { return stale_cleanups > 0; }

bool FailNotOpen(DosError* err, const std::string& name, const char* operation) {
  return FailWithCode(err, name, operation, DOS_INVALID_HANDLE);
}

}  // namespace files

DosFile::DosFile(DosFile&& other) noexcept : handle_(other.handle_), name_(std::move(other.name_)) {
  // Without this both objects would close the same handle.
  other.handle_ = HostHandle{};
}

DosFile::~DosFile() {
  if (handle_.IsOpen()) {
    files::CloseHostHandle(handle_);
  }
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // A file moved onto itself must not close its own handle.
  if (this != &other) {
    if (handle_.IsOpen()) {
      files::CloseHostHandle(handle_);
    }
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    other.handle_ = HostHandle{};
  }
  return *this;
}

void DosFile::StartOpen(const std::string& dos_name) {
  if (handle_.IsOpen()) {
    Close(nullptr);
  }
  name_ = dos_name;
}

bool DosFile::ReadExact(void* buffer, std::size_t count, DosError* err) {
  std::size_t got = 0;
  if (!Read(buffer, count, &got, err)) {
    return false;
  }
  // With 128 bytes asked for and 100 left, Read succeeds and the 100 are in the buffer, but the
  // result here is a failure.
  if (got != count) {
    return FailWithCode(err, name_, "read", DOS_READ_PAST_END);
  }
  return true;
}

bool DosFile::Write(const void* data, std::size_t count, DosError* err) {
  return files::WriteOnce(handle_, data, count, err, name_);
}

bool DosFile::TruncateUnlessGrown(uint64_t size, uint64_t length_seen, bool* cut, DosError* err) {
  *cut = false;
  uint64_t length = 0;
  if (!Size(&length, err)) {
    return false;
  }
  // A file seen at 500 bytes and now 540 long is left alone, which is success with cut false.
  if (length != length_seen) {
    return true;
  }
  *cut = true;
  return Truncate(size, err);
}

StaleTemporariesRemoved::StaleTemporariesRemoved() { ++stale_cleanups; }
StaleTemporariesRemoved::~StaleTemporariesRemoved() { --stale_cleanups; }

bool DosFile::Seek(uint64_t position, DosError* err) {
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "seek");
  }
  // Host offsets are signed 64-bit numbers, so a larger position would turn negative.
  if (position > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithCode(err, name_, "seek", DOS_INVALID_ACCESS);
  }
  return files::SeekHost(handle_, position, name_, err);
}

bool DosFile::Size(uint64_t* size, DosError* err) {
  *size = 0;
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "size");
  }
  return files::SizeOfHost(handle_, size, name_, err);
}

bool DosFile::Truncate(uint64_t size, DosError* err) {
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "truncate");
  }
  if (size > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithCode(err, name_, "truncate", DOS_INVALID_ACCESS);
  }
  return files::TruncateHost(handle_, size, name_, err);
}

uint64_t WriteCallCount() { return write_calls.load(); }

}  // namespace tovik
