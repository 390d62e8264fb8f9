#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/dos_error.h"

// Files named as DOS names them, on the host's file system.
//
// A DOS name uses '\' (or '/') between directories, may start with a drive letter ("C:",
// standing for the root) and is not case-sensitive: every component is looked up exactly
// first, then case-insensitively. A file being created takes the name of an existing entry
// that matches, else the name as given. Every failure fills a DosError (dos_error.h): a
// missing directory of the name is 3, a missing file 2, a directory opened as a file 5.
namespace tovik {

// The host path a DOS name stands for. Each component is matched exactly, else ignoring ASCII
// case (the smallest name in byte order when several match); from the first component that
// does not exist on, the rest is kept as given. "C:\X" and "\X" are "/X".
std::string HostPath(const std::string& dos_name);

// A file's identity, size and time of its last write: two equal stamps taken apart mean
// nobody wrote the file in between (as far as the file system's clock can tell).
struct FileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t WrittenSeconds = 0;
  int64_t WrittenNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

// A file the host opened: a descriptor on a POSIX host, a handle on Windows; -1 for none.
struct HostHandle {
  std::intptr_t Value = -1;
  bool Append = false;  // every write goes to the end of the file as it is then
  bool IsOpen() const { return Value != -1; }
};

// An open host file. Move-only; closes itself when destroyed (errors then are ignored).
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  bool OpenRead(const std::string& dos_name, DosError* err);
  // An existing file, opened for writing at its end; fails (code 2) when it does not exist.
  // OpenAppend and CreateNew follow a symbolic link only as a replacement does (AtomicFile):
  // a link whose maker would gain a file they could not write is refused with 5.
  bool OpenAppend(const std::string& dos_name, DosError* err);
  // Creates the file, or empties an existing one, in place (not atomic).
  bool CreateInPlace(const std::string& dos_name, DosError* err);
  // Creates a file that does not exist yet, opened for writing at its end; one that exists
  // (another program made it a moment ago) fails with DOS_FILE_EXISTS and is not touched. A
  // symbolic link that points at nothing is followed: the file is made where it points.
  bool CreateNew(const std::string& dos_name, DosError* err);

  // Reads up to count bytes; *got < count only at the end of the file.
  bool Read(void* buffer, std::size_t count, std::size_t* got, DosError* err);
  // Reads exactly count bytes; fewer is DOS_READ_PAST_END.
  bool ReadExact(void* buffer, std::size_t count, DosError* err);
  // One write call; a short write is DOS_WRITE_FAILED.
  bool Write(const void* data, std::size_t count, DosError* err);
  // Write for a file opened at its end whose writes are whole lines (the log): a write that
  // stops part way (a full disk) is cut off again, so the file still ends with a whole line.
  bool WriteWhole(const void* data, std::size_t count, DosError* err);
  bool Seek(uint64_t position, DosError* err);
  bool Size(uint64_t* size, DosError* err);
  bool Truncate(uint64_t size, DosError* err);
  // Truncate for a file other programs append to, cut back to what was found in it: only
  // while it is still length_seen long, so that nothing appended since is cut with it.
  // *cut tells whether it was.
  bool TruncateUnlessGrown(uint64_t size, uint64_t length_seen, bool* cut, DosError* err);
  bool Close(DosError* err);

  bool IsOpen() const { return handle_.IsOpen(); }
  // False for a device, a FIFO or a socket, whose reads may never end or never come.
  bool IsRegularFile() const;
  // What changes when another program writes or replaces the file.
  bool Stamp(FileStamp* stamp, DosError* err) const;
  const std::string& Name() const { return name_; }

 private:
  friend class AtomicFile;  // a copy takes its source's permissions
  // Closes what is open and takes the name for the open that follows.
  void StartOpen(const std::string& dos_name);
  // The file a write through the name reaches, opened at its end (POSIX hosts).
  bool OpenWritten(const std::string& dos_name, int flags, int read_flags, const char* operation,
                   DosError* err);

  HostHandle handle_;
  std::string name_;
};

// A replacement for a file, written to a temporary file in the same directory and renamed
// over the target by Commit. Until then the old file stays as it was; a replacement that is
// destroyed uncommitted (an error, an exit) removes its temporary file.
//
// The replacement keeps the old file's permission bits and, where the user may set them, its
// owner and group (the group alone when only that is permitted; when neither is, the group's
// bits are cut to what everyone else had). A new file gets 0666 less the umask. A target the
// caller could not open for writing, or a directory, is refused (5). A device or FIFO is not
// replaced but written to directly. A file the user may write in a directory the user may not
// write (no temporary file can be made beside it) is rewritten in place at Commit, from
// contents kept in memory until then: the one case a crash can leave half written.
//
// A symbolic link is followed, and what it points to replaced or created (the link stays),
// only when the link cannot give its maker more than the maker had: it belongs to the user,
// to root or to the owner of what it points to. Otherwise the target is refused (5).
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Create(const std::string& dos_name, DosError* err);
  // The replacement for a copy of source (open for reading). A new file takes the source's
  // permission bits less the umask. Run as root, a copy that would let someone read what they
  // could not read before is refused: *source_refused is then true and err names the source.
  // The readers are the destination's owner (for a new file the directory's owner) and,
  // where the file's bits let them read it, its group and everyone.
  bool CreateCopyOf(const std::string& dos_name, const DosFile& source, bool* source_refused,
                    DosError* err);
  // One write call; a short write is DOS_WRITE_FAILED.
  bool Write(const void* data, std::size_t count, DosError* err);
  // sync: flush the data to disk before the rename (TOVIK.DAT), and the directory after it.
  bool Commit(bool sync, DosError* err);
  // Commit for a file that must not be replaced: puts the temporary in place only when no
  // file of the name exists at that moment. *existed tells whether one did; the new contents
  // are then dropped and that is not an error.
  bool CommitNew(bool sync, bool* existed, DosError* err);
  void Abort();

  bool IsOpen() const { return handle_.IsOpen(); }
  const std::string& Name() const { return name_; }

 private:
  bool Open(const std::string& dos_name, int source_fd, const std::string& source_name,
            bool* source_refused, DosError* err);
  bool OpenDevice(DosError* err);
  bool OpenInPlace(DosError* err);
  bool OpenedAsJudged(DosError* err);
  void MakeNamedTemporary();
  bool NameUnnamed(const std::string& name);
  bool GiveUnnamedAName();
  bool CopyUnnamedToNamed();
  bool CommitInPlace(bool sync, DosError* err);
  bool Place(bool sync, bool replace, bool* existed, DosError* err);

  HostHandle handle_;
  std::string name_;       // DOS name, for reports
  std::string target_;     // host path of the file being replaced
  std::string temporary_;  // host path of the temporary file; empty for a device or unnamed
  int pending_slot_ = -1;  // its entry in the table a signal handler cleans up
  struct {
    uint64_t Device = 0;
    uint64_t Inode = 0;
  } judged_;               // the file replaced, as its links and owner were judged
  bool unnamed_ = false;   // a temporary file without a name until it is put in place
  bool in_place_ = false;  // rewritten in place at Commit from contents_
  std::string contents_;
};

// A temporary file of a replacement of this name that a run left behind (killed the moment it
// named it, or where every temporary has a name) is removed once it is this old.
inline constexpr int STALE_TEMPORARY_SECONDS = 600;
// Removes the temporary files of replacements of the name that are older than that: hidden
// files of the pattern replacements make beside it, this user's, never one being written now.
void RemoveStaleTemporaries(const std::string& dos_name);
// While one lives, every replacement first removes the stale temporaries of its name: for a
// run that holds the board's lock, when no other run of the board writes them.
class StaleTemporariesRemoved {
 public:
  StaleTemporariesRemoved();
  ~StaleTemporariesRemoved();
  StaleTemporariesRemoved(const StaleTemporariesRemoved&) = delete;
  StaleTemporariesRemoved& operator=(const StaleTemporariesRemoved&) = delete;
};

bool FileExists(const std::string& dos_name);
// Makes the named directory the current one. Every failure is 3 (path not found), as DOS's
// change of directory reports a missing, unreadable or non-directory name alike.
bool ChangeDirectory(const std::string& dos_name, DosError* err);
// True when both names exist and are one file (same device and inode), whatever the spelling.
bool SameFile(const std::string& dos_name_a, const std::string& dos_name_b);

// Number of write calls made through DosFile and AtomicFile since the program started, for
// the budgets the tests assert.
uint64_t WriteCallCount();

}  // namespace tovik
