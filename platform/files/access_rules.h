#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/base/dos_error.h"

// What a file written on someone's behalf may reach and whom it shows: the symbolic links it
// follows, and the owner, group and mode a replacement or a copy keeps (POSIX hosts).
namespace tovik::files {

// The permission bits a new file loses.
mode_t CurrentUmask();

// Follows the symbolic links at *path to what they point to (which may not exist yet), as
// writing through them would. A link made by someone else than the user, root or the owner of
// what it points to would let its maker have a file replaced or appended to that they could
// not write themselves (think of root running where others may write): such a chain is
// refused, with the DOS number in *code.
bool FollowWrittenLinks(std::string* path, int* code);
// The host path a file written through a DOS name goes to, past the links it may follow.
bool WrittenHostPath(const std::string& dos_name, const char* operation, std::string* host,
                     DosError* err);

// Whether a copy of source into a file of this owner (the one to ask), group and mode shows
// no one what they could not read in the source.
bool CopyShowsNoMore(const struct stat& source, uid_t owner, gid_t group, mode_t mode);
// The replacement keeps the old file's owner where we may set it, else its group where we
// may (any group we are in), so those who shared the file keep their access. A group that
// cannot be kept gets no more than everyone else had.
bool KeepOwnerAndMode(int fd, const struct stat& old);

}  // namespace tovik::files
