#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/base/dos_error.h"
#include "platform/files/dos_directory.h"

// What a file written on someone's behalf may reach and whom it shows: the symbolic links it
// follows, and the owner, group and mode a replacement or a copy keeps (POSIX hosts).
namespace tovik::files {

// The permission bits a new file loses.
mode_t CurrentUmask();

// Whether a symbolic link of this maker may be followed to what it leads to (reached, when
// that exists), by the rule of the walk: a link made by someone else than the user, root or
// the owner of what it leads to would let its maker have a file replaced, made or appended to
// that they could not write themselves (think of root running where others may write); for a
// name only read, a link may also lead to what its maker could read (a directory: search).
bool LinkMayLeadTo(uid_t maker, bool exists, const struct stat& reached, LinkRule rule);

// Whether a copy of source into a file of this owner (the one to ask), group and mode shows
// no one what they could not read in the source.
bool CopyShowsNoMore(const struct stat& source, uid_t owner, gid_t group, mode_t mode);
// The replacement keeps the old file's owner where we may set it, else its group where we
// may (any group we are in), so those who shared the file keep their access. A group that
// cannot be kept gets no more than everyone else had.
bool KeepOwnerAndMode(int fd, const struct stat& old);

}  // namespace tovik::files
