#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/dos_error.h"

// What a file written on someone's behalf may reach and whom it shows: the symbolic links it
// follows, and the owner, group and mode a replacement or a copy keeps (POSIX hosts).
namespace tovik::files {

// The permission bits a new file loses.
mode_t CurrentUmask();

// The symbolic links followed on the way to a file written on someone's behalf. A link made
// by someone else than the user, root or the owner of what it points to would let its maker
// have a file replaced or appended to that they could not write themselves (think of root
// running where others may write): such a chain is refused.
class WrittenLinks {
 public:
  // When *path is a link: takes its maker and moves *path on to where it points (1). When it
  // is none: 0, with *exists and *reached telling what is there. Maker and text are read from
  // the one link held open, however its name is swapped meanwhile. -1 (*code) on failure.
  int Follow(std::string* path, struct stat* reached, bool* exists, int* code);
  // Whether the links taken may give their makers the file at the end, of this owner when it
  // exists; false with *code (5) and errno (EACCES) when not.
  bool Allow(bool exists, uid_t owner, int* code) const;

 private:
  std::vector<uid_t> makers_;
};

// Follows the links at *path to what they point to (which may not exist yet), as writing
// through them would, and judges the chain; *reached and *exists tell what is at its end.
bool FollowWrittenLinks(std::string* path, struct stat* reached, bool* exists, int* code);

// Opens the file a write through the host path reaches, the links judged on what is opened:
// no link is ever followed by the open itself. With read_flags, first as those ask (for a
// file to be read too), then, when that is denied, as flags ask. A file to be created
// (O_CREAT | O_EXCL) is judged before it is made. Gives the descriptor, and *path where it
// is; -1 on failure with errno, and *code the DOS number where the rule refused (else 0).
int OpenWritten(std::string* path, int flags, int read_flags, int* code);

// Whether a copy of source into a file of this owner (the one to ask), group and mode shows
// no one what they could not read in the source.
bool CopyShowsNoMore(const struct stat& source, uid_t owner, gid_t group, mode_t mode);
// The replacement keeps the old file's owner where we may set it, else its group where we
// may (any group we are in), so those who shared the file keep their access. A group that
// cannot be kept gets no more than everyone else had.
bool KeepOwnerAndMode(int fd, const struct stat& old);

}  // namespace tovik::files
