#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"

// What the file classes of a host's twins share among themselves.
namespace tovik::files {

// A DOS name taken apart: its drive ("C:") if any, whether it starts at the root, its parts
// (empty ones dropped; "." and ".." kept) and whether it names a directory (it ends in a
// separator, or is a drive or the root alone).
struct DosNameParts {
  std::string Drive;
  bool Absolute = false;  // a drive, or a separator first: from a root
  bool Rooted = false;    // a separator first (after the drive)
  std::vector<std::string> Parts;
  bool NamesDirectory = false;
};
DosNameParts SplitDosName(const std::string& dos_name);

// The listings a session keeps; nullptr without a session.
ListingCache* ListingsOf(FileSession* session);
// Whether a RunWrites lives in the session with replacements staged.
bool StagingAny(const FileSession* session);
// While a RunWrites lives in the session with replacements staged: when one of them is to be
// put in place as name (ignoring ASCII case) in the directory of this identity, every staged
// replacement is published now, so that what is found under the name is what the run wrote.
// False (err filled) when publishing failed.
bool PublishIfStaged(FileSession* session, uint64_t device, uint64_t inode, const std::string& name,
                     DosError* err);

// Whether a RunWrites lives in the session and has not yet seen a replacement made in the
// directory of this identity (which it now has): the time to remove the directory's stale
// temporaries.
bool FirstWriteIn(FileSession* session, uint64_t device, uint64_t inode);
// While a RunWrites lives in the session: the file staged with it (*staged true); false when
// staging it published the files staged before and that failed.
bool StageIfRunWrites(FileSession* session, AtomicFile& file, bool* staged, DosError* err);
// An operation on a file that is not open: DOS_INVALID_HANDLE.
bool FailNotOpen(DosError* err, const std::string& name, const char* operation);
// The host's part of DosFile's Seek, Size and Truncate, for an open handle and a position or
// size the host can take.
bool SeekHost(const HostHandle& handle, uint64_t position, const std::string& name, DosError* err);
bool SizeOfHost(const HostHandle& handle, uint64_t* size, const std::string& name, DosError* err);
bool TruncateHost(const HostHandle& handle, uint64_t size, const std::string& name, DosError* err);
// Closes the handle, ignoring errors.
void CloseHostHandle(const HostHandle& handle);
// One write call through the handle (shown to steps first, when given); a short write is
// DOS_WRITE_FAILED.
bool WriteOnce(const HostHandle& handle, const void* data, std::size_t count, DosError* err,
               const std::string& name, FileSteps* steps);

}  // namespace tovik::files
