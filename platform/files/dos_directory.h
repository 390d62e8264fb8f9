#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/dos_error.h"

// Directories held once they are judged, and DOS names walked from them.
//
// A name is walked a part at a time from a held directory (or from the root for an absolute
// name: a drive letter or a leading separator), each part looked up exactly first, then
// ignoring ASCII case, each opened without following a link. A symbolic link met on the way
// (a reparse point on Windows), as a directory or as the last part, is judged on that hop and
// followed only when it cannot give its maker more than the maker had: its maker is the
// running user, root, or the owner of what it leads to; for a name that is only read, also
// when its maker could read (or, for a directory, search) what it leads to. Whatever the walk
// reaches is held: every later step is taken relative to that handle, so a part swapped or
// renamed under the run afterwards changes nothing the run does.
namespace tovik {

class FileSession;  // dos_files.h

// Which rule judges the links a walk meets.
enum class LinkRule {
  READ,   // the name is only read: a link may lead to what its maker could read
  WRITE,  // the name is written (or a file made in it): only as far as its maker could
};

// What a test may watch or do at the steps of the file operations made through a directory
// and every directory walked from it. Handed in with DosDirectory::Watch; never global.
class FileSteps {
 public:
  virtual ~FileSteps() = default;
  // After the entry a name reaches is judged, before it is opened (or made): what another
  // program may change in between.
  virtual void BeforeOpen(const std::string& entry) { (void)entry; }
  // Whether a replacement may make its temporary without a name where the file system can;
  // false makes every temporary a named one, as on a file system that cannot.
  virtual bool UnnamedTemporaries() const { return true; }
  // Before each write call to a file opened through the directory (DosFile, AtomicFile), for
  // the budgets the tests assert.
  virtual void BeforeWrite() {}
};

// A held directory. Move-only; lets go of its handle when destroyed. POSIX: a descriptor
// (O_PATH); Windows: a handle opened without FILE_SHARE_DELETE, so the directory cannot be
// renamed away while it is held.
class DosDirectory {
 public:
  DosDirectory() = default;
  ~DosDirectory();
  DosDirectory(DosDirectory&& other) noexcept;
  DosDirectory& operator=(DosDirectory&& other) noexcept;
  DosDirectory(const DosDirectory&) = delete;
  DosDirectory& operator=(const DosDirectory&) = delete;

  // The directory the process is in, which the programs' entry points (and the tools') start
  // from: the board's unless -C names another (EnterDirectory). The host holds it (a process's
  // current directory is an open directory, not a path); nothing changes it.
  static const DosDirectory& Entered();

  // Walks dos_name, a directory, from base and holds it. A missing part, or one that is no
  // directory, is 3; a link the rule refuses is 5; a walk that meets 40 links is 3.
  bool Open(const DosDirectory& base, const std::string& dos_name, LinkRule rule, DosError* err);
  void Close();

  bool IsOpen() const { return handle_ != NO_HANDLE; }
  // The DOS name it was opened by (walked from its base), for reports.
  const std::string& Name() const { return name_; }
  // The host's handle, for platform code that must hand the directory on (POSIX: a
  // descriptor usable as the base of openat; Windows: a HANDLE). Owned by this object.
  std::intptr_t NativeHandle() const { return handle_; }

  // The steps of every operation through this directory, and of those walked from it, are
  // shown to steps (which must outlive them); nullptr for none.
  void Watch(FileSteps* steps) { steps_ = steps; }
  FileSteps* Steps() const { return steps_; }
  // The same directory, lent (valid while this one is held), whose operations, and those of
  // every directory walked from it, share session (which must outlive them).
  DosDirectory SharingWith(FileSession& session) const;
  FileSession* Session() const { return session_; }

  // Where the host's handle is none.
  static constexpr std::intptr_t NO_HANDLE = -1;

 private:
  friend struct DosDirectoryAccess;  // the host's twins make and read held directories
  std::intptr_t handle_ = NO_HANDLE;
  bool owned_ = false;  // false for the entered directory and for a base lent to a walk
  std::string name_;
  std::wstring host_;  // Windows: the directory's path as walked (empty: the current one)
  // POSIX: its host path as walked from the process's current directory (empty: that
  // directory), for a signal handler that cannot reach it by its descriptor (no /proc).
  std::string origin_;
  // Windows: the directories walked through to reach it, held too, so that none of them can
  // be renamed and the path stays the directory's.
  std::vector<std::intptr_t> chain_;
  FileSteps* steps_ = nullptr;
  FileSession* session_ = nullptr;
};

// A name walked to its last part without opening it: the directory that holds its entry,
// held and judged, past the links the last part follows; and the entry's name there.
struct DosEntry {
  DosDirectory Directory;
  // The entry as the directory spells it: an existing entry that matches, else the name as
  // given. Empty when the name names a directory itself ("SUB\", "..", "C:\").
  std::string Name;
  bool Exists = false;
  bool IsDirectory = false;
  bool IsRegularFile = false;
  uint64_t Device = 0;  // what exists there (a file's device and inode; Windows: volume
  uint64_t Inode = 0;   // serial number and file index)
};

// Walks dos_name from base (from the root for an absolute name) to its entry, judging every
// link met by rule. A missing directory on the way is 3, a refused link 5; a missing entry is
// no failure (Exists is false). An empty name is 2.
bool WalkToEntry(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
                 DosEntry* entry, DosError* err);

// The directory dos_name names, walked from base and judged as a directory to be written in
// (Open with LinkRule::WRITE), held in *entered: what a program's -C names is entered with,
// without changing the process's current directory. Every failure is 3 (path not found), as
// DOS's change of directory reports a missing, unreadable, unsearchable or non-directory name
// alike.
bool EnterDirectory(const DosDirectory& base, const std::string& dos_name, DosDirectory* entered,
                    DosError* err);

// How a DOS directory name and a name in it are joined.
enum class DirectoryJoin {
  // The directory put before the name as it stands: the settings' directories (OutputPath,
  // UsersPath) are empty or end in a backslash, and one stored without it names the files it
  // always named.
  AS_STORED,
  // As DOS joins them: the name alone for an empty directory, nothing between them after a
  // separator or a drive ("C:"), else a backslash. For the directories given on the command
  // line and those a BBS's own files lie in.
  WITH_SEPARATOR,
};
std::string JoinDosName(const std::string& dir, const std::string& name, DirectoryJoin join);

}  // namespace tovik
