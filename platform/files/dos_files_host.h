#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/dos_files.h"

// What the file classes of a host's twins share among themselves.
namespace tovik::files {

// A file's write calls, counted for WriteCallCount.
void CountWriteCall();
// Whether a StaleTemporariesRemoved lives.
bool RemovingStaleTemporaries();
// An operation on a file that is not open: DOS_INVALID_HANDLE.
bool FailNotOpen(DosError* err, const std::string& name, const char* operation);
// The host's part of DosFile's Seek, Size and Truncate, for an open handle and a position or
// size the host can take.
bool SeekHost(const HostHandle& handle, uint64_t position, const std::string& name, DosError* err);
bool SizeOfHost(const HostHandle& handle, uint64_t* size, const std::string& name, DosError* err);
bool TruncateHost(const HostHandle& handle, uint64_t size, const std::string& name, DosError* err);
// Closes the handle, ignoring errors.
void CloseHostHandle(const HostHandle& handle);
// One write call through the handle; a short write is DOS_WRITE_FAILED.
bool WriteOnce(const HostHandle& handle, const void* data, std::size_t count, DosError* err,
               const std::string& name);

}  // namespace tovik::files
