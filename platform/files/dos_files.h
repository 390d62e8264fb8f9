#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/files/dos_directory.h"
#include "platform/files/listing_cache.h"

// Files named as DOS names them, on the host's file system.
//
// A DOS name uses '\' (or '/') between directories, may start with a drive letter ("C:",
// standing for the root) and is not case-sensitive: every component is looked up exactly
// first, then case-insensitively. A file being created takes the name of an existing entry
// that matches, else the name as given. Every failure fills a DosError (dos_error.h): a
// missing directory of the name is 3, a missing file 2, a directory opened as a file 5.
//
// Every operation takes the directory a name is walked from (dos_directory.h): the name is
// walked to its entry once, its links judged on the way, and every later step is taken
// relative to the directory that walk holds. A name whose entry changes between the walk and
// the open is walked again; one that keeps changing is refused (5).
namespace tovik {

// Whether a replacement's contents reach the disk before the rename that puts it in place
// (and the rename itself after it), or are left to the system to write when it will.
enum class Durability { UNFLUSHED, FLUSHED };
// Whether a replacement replaces a file of its name, or is put in place only where none is.
enum class Placement { REPLACE, ONLY_IF_ABSENT };

// The host path a DOS name stands for, walked from base (a relative name gives a path relative
// to base). Each component is matched exactly, else ignoring ASCII case (the smallest name in
// byte order when several match); from the first component that does not exist on, the rest
// is kept as given. "C:\X" and "\X" are "/X". Links are not judged: the path is for reports
// and tools, never opened by the programs.
std::string HostPath(const DosDirectory& base, const std::string& dos_name);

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

  // Opened without blocking (a FIFO under the name does not stall the open); its reads block.
  // Links are judged as for a name only read.
  bool OpenRead(const DosDirectory& base, const std::string& dos_name, DosError* err);
  // An existing file, opened for writing at its end; fails (code 2) when it does not exist.
  // OpenAppend, CreateInPlace and CreateNew follow a symbolic link only as a replacement does
  // (AtomicFile): a link whose maker would gain a file they could not write is refused with 5.
  bool OpenAppend(const DosDirectory& base, const std::string& dos_name, DosError* err);
  // Creates the file, or empties an existing one, in place (not atomic).
  bool CreateInPlace(const DosDirectory& base, const std::string& dos_name, DosError* err);
  // Creates a file that does not exist yet, opened for writing at its end; one that exists
  // (another program made it a moment ago) fails with DOS_FILE_EXISTS and is not touched. A
  // symbolic link that points at nothing is followed: the file is made where it points.
  bool CreateNew(const DosDirectory& base, const std::string& dos_name, DosError* err);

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
  // Closes what is open and takes the name, and base's steps, for the open that follows.
  void StartOpen(const DosDirectory& base, const std::string& dos_name);

  HostHandle handle_;
  std::string name_;
  FileSteps* steps_ = nullptr;  // of the directory it was opened through
};

// A replacement for a file, written to a temporary file in the same directory and renamed
// over the target by Commit. Until then the old file stays as it was; a replacement that is
// destroyed uncommitted (an error, an exit) removes its temporary file. The temporary has no
// name at all where the file system can make unnamed files; elsewhere it is the target's
// name, hidden and marked as ours: ".NAME.tvk-" and six letters or digits.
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
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Create(const DosDirectory& base, const std::string& dos_name, DosError* err);
  // Why a copy was refused when it was for its source (err then names the source).
  enum class CopyRefusal {
    NONE,
    SOURCE_WITHHELD,  // the copy would show someone what they could not read
    ONTO_ITSELF,      // the destination is the source: replacing it would lose the source
  };
  // The replacement for a copy of source (open for reading). A new file takes the source's
  // permission bits less the umask. A destination that is the source itself is refused (5).
  // Run as root, a copy that would let someone read what they could not read before is
  // refused (5). The readers are the destination's owner (for a new file the directory's
  // owner) and, where the file's bits let them read it, its group and everyone.
  bool CreateCopyOf(const DosDirectory& base, const std::string& dos_name, const DosFile& source,
                    CopyRefusal* refused, DosError* err);
  // One write call; a short write is DOS_WRITE_FAILED.
  bool Write(const void* data, std::size_t count, DosError* err);
  // Puts the replacement in place of the old file. FLUSHED: its data reaches the disk before
  // the rename, and the rename after it; while a RunWrites lives, the replacement is staged
  // instead and put in place by it, with the run's other files.
  bool Commit(Durability durability, DosError* err);
  // Commit as placement asks. ONLY_IF_ABSENT: in place only when no file of the name exists
  // at that moment; *existed tells whether one did: the new contents are then dropped, and
  // that is not an error. Never staged.
  bool Commit(Durability durability, Placement placement, bool* existed, DosError* err);
  void Abort();

  bool IsOpen() const { return handle_.IsOpen(); }
  const std::string& Name() const { return name_; }

 private:
  friend class RunWrites;
  bool Open(const DosDirectory& base, const std::string& dos_name, const DosFile* source,
            CopyRefusal* refused, DosError* err);
  bool Place(Durability durability, Placement placement, bool* existed, DosError* err);
  // The steps of a commit, which RunWrites takes apart for the files it stages: the
  // write-back started, the data awaited, the replacement put in place (replacing), its
  // directory synced.
  void StartWriteBack();
  bool AwaitData(DosError* err);
  bool PutInPlace(Durability durability, DosError* err);
  bool SyncDirectory();
  bool StagedAs(uint64_t device, uint64_t inode, const std::string& folded) const;
  bool SameDirectory(const AtomicFile& other) const;
  // The host's own steps (a twin defines those it takes).
  bool PutNew(bool* existed, DosError* err);
  bool CloseTemporary(DosError* err);
  bool OpenDevice(DosError* err);
  bool OpenInPlace(DosError* err);
  bool OpenedAsJudged(DosError* err);
  void MakeNamedTemporary();
  bool NameUnnamed(const std::string& name);
  bool RenameUnnamed(int* failure);
  bool CopyUnnamedToNamed();
  bool CommitInPlace(Durability durability, DosError* err);

  HostHandle handle_;
  std::string name_;        // DOS name, for reports
  DosDirectory dir_;        // the directory the target is in, held since it was judged
  std::string target_;      // the target's entry in it
  std::string temporary_;   // the temporary's entry in it; empty when unnamed or a device
  std::string signal_dir_;  // the directory as walked, for a signal handler without /proc
  int pending_slot_ = -1;   // its entry in the table a signal handler cleans up
  struct {
    uint64_t Device = 0;
    uint64_t Inode = 0;
  } judged_;  // the file replaced, as its links and owner were judged
  struct {
    uint64_t Device = 0;
    uint64_t Inode = 0;
  } dir_id_;                 // the directory's identity
  bool unnamed_ = false;     // a temporary file without a name until it is put in place
  bool device_ = false;      // a device or FIFO, written to directly
  bool new_target_ = false;  // no file of the name when it was walked
  bool in_place_ = false;    // rewritten in place at Commit from contents_
  std::string contents_;
};

// A temporary file of a replacement that a run left behind (killed the moment it had named
// it, or where every temporary has a name) is removed once it is this old.
inline constexpr int STALE_TEMPORARY_SECONDS = 600;
// What every temporary of a replacement has between the target's name and its six letters or
// digits: ".TOVIK.DAT.tvk-aB3dE9".
inline constexpr const char* TEMPORARY_MARK = ".tvk-";
// Whether an entry's name is that of a replacement's temporary: ".", a name, the mark, six
// letters or digits.
bool IsTemporaryName(const std::string& name);
// Removes from the directory the temporaries killed runs left: entries whose names carry the
// mark, plain files with one link, the user's own, older than STALE_TEMPORARY_SECONDS.
void RemoveStaleTemporaries(const DosDirectory& dir);

class RunWrites;

// What the file operations of one run share, owned by whoever runs (a program's entry point)
// and reached through the directory it is shared with (DosDirectory::SharingWith: the board's)
// and every directory walked from that one: the listings kept of the directories the run
// looked names up in, so that a run naming many files that do not exist yet reads each
// directory once instead of once per name; and the RunWrites that lives. Without one, every
// lookup reads its directory afresh and no replacement is staged.
class FileSession {
 public:
  FileSession() = default;
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;

 private:
  friend class RunWrites;
  friend struct FileSessionAccess;  // the file layer's twins keep and read its listings
  ListingCache listings_;
  RunWrites* writes_ = nullptr;  // the innermost that lives
};

// The files a run writes while it holds the board's lock, when no other run of the board
// writes them; it lives in the run's FileSession, for the directories that share it. While
// one lives:
// - each directory a replacement is made in loses the stale temporaries killed runs left in
//   it, once (RemoveStaleTemporaries), not once for every file written there;
// - a replacement committed FLUSHED is staged: its write-back starts at once, and Publish
//   puts the run's staged files in place together: the data of every one awaited, then each
//   renamed in the order committed, then each directory synced once. So one flush of the
//   disk carries them all. A name that reaches a staged file (to read it, copy it, replace it
//   again) publishes them first, so every step of the run sees what it wrote before.
// Destroyed before Publish (a run that ends early), it publishes what was staged: the files a
// failing run wrote before the failure are in place, as they would have been without it.
class RunWrites {
 public:
  explicit RunWrites(FileSession& session);
  ~RunWrites();
  RunWrites(const RunWrites&) = delete;
  RunWrites& operator=(const RunWrites&) = delete;

  // False (err naming the file) when a staged file could not be made durable or put in
  // place: it and those staged after it are dropped, the old files kept; those before it are
  // in place.
  bool Publish(DosError* err);

 private:
  friend struct RunWritesAccess;  // the file layer's twins stage and sweep through it
  bool Stage(AtomicFile& file, DosError* err);
  bool Staging() const { return !staged_.empty(); }
  bool Swept(uint64_t device, uint64_t inode);
  bool PublishIfStagedAs(uint64_t device, uint64_t inode, const std::string& folded, DosError* err);

  FileSession& session_;
  RunWrites* outer_;
  std::vector<AtomicFile> staged_;
  std::vector<std::pair<uint64_t, uint64_t>> swept_;  // directories cleaned up
};

// Whether the name reaches a file (not a directory); links judged as for reading.
bool FileExists(const DosDirectory& base, const std::string& dos_name);
// True when both names exist and are one file (same device and inode), whatever the spelling.
bool SameFile(const DosDirectory& base, const std::string& dos_name_a,
              const std::string& dos_name_b);
}  // namespace tovik
