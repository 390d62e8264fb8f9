#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/files/dos_directory.h"
#include "platform/files/posix_files.h"
#include "platform/sqlite/sqlite_library.h"

namespace tovik {

namespace {

// The soname of Debian's libsqlite3-0, which the package depends on.
constexpr const char* LIBRARY = "libsqlite3.so.0";
// pragma_table_list, which tells a table from a view or a virtual table, came with 3.37.
constexpr int OLDEST_VERSION = 3037000;
constexpr const char* HELD_VFS = "tovik-held";
// The progress handler runs every so many virtual machine instructions.
constexpr int PROGRESS_STEPS = 1000;

// The functions of the library this file calls, found in it when it is loaded.
struct Api {
  decltype(&sqlite3_libversion_number) LibversionNumber;
  decltype(&sqlite3_libversion) Libversion;
  decltype(&sqlite3_hard_heap_limit64) HardHeapLimit64;
  decltype(&sqlite3_vfs_find) VfsFind;
  decltype(&sqlite3_vfs_register) VfsRegister;
  decltype(&sqlite3_open_v2) OpenV2;
  decltype(&sqlite3_close_v2) CloseV2;
  decltype(&sqlite3_extended_result_codes) ExtendedResultCodes;
  decltype(&sqlite3_db_config) DbConfig;
  decltype(&sqlite3_busy_handler) BusyHandler;
  decltype(&sqlite3_progress_handler) ProgressHandler;
  decltype(&sqlite3_errmsg) Errmsg;
  decltype(&sqlite3_errstr) Errstr;
  decltype(&sqlite3_prepare_v2) PrepareV2;
  decltype(&sqlite3_finalize) Finalize;
  decltype(&sqlite3_bind_text) BindText;
  decltype(&sqlite3_step) Step;
  decltype(&sqlite3_column_type) ColumnType;
  decltype(&sqlite3_column_int64) ColumnInt64;
  decltype(&sqlite3_column_double) ColumnDouble;
  decltype(&sqlite3_column_text) ColumnText;
  decltype(&sqlite3_column_bytes) ColumnBytes;
};

Api api{};

template <typename Function>
bool Find(void* library, const char* name, Function* function, std::string* why) {
  void* found = dlsym(library, name);
  if (found == nullptr) {
    *why = std::string("whose ") + LIBRARY + " lacks " + name;
    return false;
  }
  *function = reinterpret_cast<Function>(found);
  return true;
}

bool LoadApi(std::string* why) {
  // Never closed: SQLite's state lives as long as the program.
  void* library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    *why = std::string("which cannot be loaded: ") + (error != nullptr ? error : LIBRARY);
    return false;
  }
  Api a{};
  const bool found = Find(library, "sqlite3_libversion_number", &a.LibversionNumber, why) &&
                     Find(library, "sqlite3_libversion", &a.Libversion, why) &&
                     Find(library, "sqlite3_hard_heap_limit64", &a.HardHeapLimit64, why) &&
                     Find(library, "sqlite3_vfs_find", &a.VfsFind, why) &&
                     Find(library, "sqlite3_vfs_register", &a.VfsRegister, why) &&
                     Find(library, "sqlite3_open_v2", &a.OpenV2, why) &&
                     Find(library, "sqlite3_close_v2", &a.CloseV2, why) &&
                     Find(library, "sqlite3_extended_result_codes", &a.ExtendedResultCodes, why) &&
                     Find(library, "sqlite3_db_config", &a.DbConfig, why) &&
                     Find(library, "sqlite3_busy_handler", &a.BusyHandler, why) &&
                     Find(library, "sqlite3_progress_handler", &a.ProgressHandler, why) &&
                     Find(library, "sqlite3_errmsg", &a.Errmsg, why) &&
                     Find(library, "sqlite3_errstr", &a.Errstr, why) &&
                     Find(library, "sqlite3_prepare_v2", &a.PrepareV2, why) &&
                     Find(library, "sqlite3_finalize", &a.Finalize, why) &&
                     Find(library, "sqlite3_bind_text", &a.BindText, why) &&
                     Find(library, "sqlite3_step", &a.Step, why) &&
                     Find(library, "sqlite3_column_type", &a.ColumnType, why) &&
                     Find(library, "sqlite3_column_int64", &a.ColumnInt64, why) &&
                     Find(library, "sqlite3_column_double", &a.ColumnDouble, why) &&
                     Find(library, "sqlite3_column_text", &a.ColumnText, why) &&
                     Find(library, "sqlite3_column_bytes", &a.ColumnBytes, why);
  if (!found) {
    return false;
  }
  if (a.LibversionNumber() < OLDEST_VERSION) {
    *why = std::string("of which the version here, ") + a.Libversion() +
           ", is older than the 3.37 it needs";
    return false;
  }
  api = a;
  return true;
}

// ---- directories held open, and SQLite's system calls for the files in them ----
//
// The state below is the process's, not a run's: the library is loaded once into the
// process, and SQLite calls the system calls it is given, and the VFS, as plain C functions
// that can be handed nothing but a path, so the directories held for them must be found by
// the path alone, in a table they share.
//
// A database is given to SQLite as "/proc/self/fd/N/NAME", N the descriptor of the directory
// held for it. The unix VFS reaches every file through a table of system calls that a
// program may replace (xSetSystemCall); the replacements below take such a name apart and
// work in the held directory (openat, fstatat, faccessat), so no path is looked up again,
// and pass every other name to the calls they replace. The names are also what the kernel
// would resolve to the held directory, should a call the table lacks see one. The VFS
// tovik-held is the unix one but for the full path name, which it leaves as it is for a held
// name rather than resolving the links in it.

struct Held {
  int Fd = -1;
  std::string Prefix;      // "/proc/self/fd/N/"
  std::string Base;        // the database's name in the directory
  bool MayCreate = false;  // the walk's links pass the rule for written files
  FileSteps* Steps = nullptr;
  std::string Refused;  // what was refused there, for the caller's report
};

constexpr std::size_t HELD_SLOTS = 8;
std::mutex held_mutex;
std::array<Held, HELD_SLOTS> held;

// The slot whose held name path is, and the name in the directory; -1 for any other path.
int HeldName(const char* path, std::string* name) {
  if (path == nullptr || std::strncmp(path, "/proc/self/fd/", 14) != 0) {
    return -1;
  }
  const std::lock_guard<std::mutex> lock(held_mutex);
  for (std::size_t slot = 0; slot < held.size(); ++slot) {
    const Held& h = held[slot];
    if (h.Fd >= 0 && std::strncmp(path, h.Prefix.c_str(), h.Prefix.size()) == 0) {
      *name = path + h.Prefix.size();
      return static_cast<int>(slot);
    }
  }
  return -1;
}

// Only the database and the files SQLite keeps beside it.
bool Allowed(int slot, const std::string& name) {
  const std::lock_guard<std::mutex> lock(held_mutex);
  const std::string& base = held[static_cast<std::size_t>(slot)].Base;
  return name == base || name == base + "-journal" || name == base + "-wal" ||
         name == base + "-shm";
}

Held HeldOf(int slot) {
  const std::lock_guard<std::mutex> lock(held_mutex);
  return held[static_cast<std::size_t>(slot)];
}

int HeldFd(int slot) { return HeldOf(slot).Fd; }

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISLNK(mode)) {
    return "a symbolic link, which is not followed";
  }
  return "no plain file";
}

int Refuse(int slot, const std::string& name, mode_t mode) {
  {
    const std::lock_guard<std::mutex> lock(held_mutex);
    Held& h = held[static_cast<std::size_t>(slot)];
    if (h.Refused.empty()) {
      h.Refused = name + " is " + KindOf(mode);
    }
  }
  errno = EACCES;
  return -1;
}

struct Originals {
  int (*Open)(const char*, int, int) = nullptr;
  int (*Stat)(const char*, struct stat*) = nullptr;
  int (*Access)(const char*, int) = nullptr;
  int (*Unlink)(const char*) = nullptr;
  int (*OpenDirectory)(const char*, int*) = nullptr;
};
Originals originals;

// Opened without blocking and checked before SQLite reads a byte: a FIFO, a device, a
// directory or a link under the name is refused, whether it was there first or put there
// between the look and the open.
int HeldOpen(const char* path, int flags, int mode) {
  std::string name;
  const int slot = HeldName(path, &name);
  if (slot < 0) {
    return originals.Open(path, flags, mode);
  }
  if (!Allowed(slot, name)) {
    errno = EACCES;
    return -1;
  }
  const Held h = HeldOf(slot);
  if (!h.MayCreate && name != h.Base && (flags & (O_CREAT | O_ACCMODE)) != O_RDONLY) {
    errno = EACCES;  // SQLite tries again read-only, and makes nothing
    return -1;
  }
  struct stat st {};
  if (fstatat(h.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return Refuse(slot, name, st.st_mode);
  }
  if (h.Steps != nullptr) {
    h.Steps->BeforeOpen(name);
  }
  const int fd = openat(h.Fd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    return errno == ELOOP ? Refuse(slot, name, S_IFLNK) : -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Refuse(slot, name, st.st_mode);
  }
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) {
    fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

int HeldStat(const char* path, struct stat* st) {
  std::string name;
  const int slot = HeldName(path, &name);
  if (slot < 0) {
    return originals.Stat(path, st);
  }
  if (!Allowed(slot, name)) {
    errno = EACCES;
    return -1;
  }
  return fstatat(HeldFd(slot), name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int HeldAccess(const char* path, int mode) {
  std::string name;
  const int slot = HeldName(path, &name);
  if (slot < 0) {
    return originals.Access(path, mode);
  }
  if (!Allowed(slot, name)) {
    errno = EACCES;
    return -1;
  }
  return faccessat(HeldFd(slot), name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// A reader removes nothing of the board's.
int HeldUnlink(const char* path) {
  std::string name;
  if (HeldName(path, &name) < 0) {
    return originals.Unlink(path);
  }
  errno = EACCES;
  return -1;
}

// Only writers sync the directory; there is none to give them here.
int HeldOpenDirectory(const char* path, int* fd) {
  std::string name;
  if (HeldName(path, &name) < 0) {
    return originals.OpenDirectory(path, fd);
  }
  *fd = -1;
  return SQLITE_CANTOPEN;
}

sqlite3_vfs* unix_vfs = nullptr;
sqlite3_vfs held_vfs{};

int HeldFullPathname(sqlite3_vfs* vfs, const char* path, int size, char* out) {
  (void)vfs;
  std::string name;
  if (HeldName(path, &name) < 0) {
    return unix_vfs->xFullPathname(unix_vfs, path, size, out);
  }
  const std::size_t length = std::strlen(path);
  if (length + 1 > static_cast<std::size_t>(size)) {
    return SQLITE_CANTOPEN;
  }
  std::memcpy(out, path, length + 1);
  return SQLITE_OK;
}

template <typename Function>
bool Replace(const char* name, Function replacement, Function* original) {
  *original = reinterpret_cast<Function>(unix_vfs->xGetSystemCall(unix_vfs, name));
  return *original != nullptr &&
         unix_vfs->xSetSystemCall(unix_vfs, name,
                                  reinterpret_cast<sqlite3_syscall_ptr>(replacement)) == SQLITE_OK;
}

bool SetUpHeldVfs() {
  unix_vfs = api.VfsFind("unix");
  if (unix_vfs == nullptr || unix_vfs->iVersion < 3) {
    return false;
  }
  if (!Replace("open", &HeldOpen, &originals.Open) ||
      !Replace("stat", &HeldStat, &originals.Stat) ||
      !Replace("access", &HeldAccess, &originals.Access) ||
      !Replace("unlink", &HeldUnlink, &originals.Unlink) ||
      !Replace("openDirectory", &HeldOpenDirectory, &originals.OpenDirectory)) {
    return false;
  }
  held_vfs = *unix_vfs;
  held_vfs.zName = HELD_VFS;
  held_vfs.pNext = nullptr;
  held_vfs.xFullPathname = &HeldFullPathname;
  return api.VfsRegister(&held_vfs, 0) == SQLITE_OK;
}

SqliteOutcome OutcomeOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
      return SqliteOutcome::OK;
    case SQLITE_ROW:
      return SqliteOutcome::ROW;
    case SQLITE_DONE:
      return SqliteOutcome::DONE;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqliteOutcome::LOCKED;
    case SQLITE_ERROR:  // no such table or column
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      return SqliteOutcome::NOT_ITS_DATA;
    case SQLITE_NOMEM:
      return SqliteOutcome::NO_MEMORY;
    case SQLITE_CANTOPEN:  // the log or its index, where the database is
    case SQLITE_PERM:
    case SQLITE_READONLY:  // a log that needs a writer to recover it
    case SQLITE_AUTH:
      return SqliteOutcome::CANNOT_OPEN;
    case SQLITE_INTERRUPT:
      return SqliteOutcome::INTERRUPTED;
    default:
      return SqliteOutcome::OTHER;
  }
}

}  // namespace

bool LoadSqlite(std::string* why) {
  static std::once_flag once;
  static bool loaded = false;
  static std::string trouble;
  std::call_once(once, [] {
    loaded = LoadApi(&trouble);
    if (loaded) {
      api.HardHeapLimit64(SQLITE_HEAP_LIMIT);
      loaded = SetUpHeldVfs();
      if (!loaded) {
        trouble = "whose unix file layer cannot be set up to read here";
      }
    }
  });
  if (!loaded) {
    *why = trouble;
  }
  return loaded;
}

bool SqliteInThisBuild() { return true; }

SqliteConnection::~SqliteConnection() { Close(); }

void SqliteConnection::Close() {
  if (db_ != nullptr) {
    api.CloseV2(db_);
    db_ = nullptr;
  }
  open_ = false;
  if (slot_ >= 0) {
    const std::lock_guard<std::mutex> lock(held_mutex);
    held[static_cast<std::size_t>(slot_)] = Held{};
    slot_ = -1;
  }
  dir_.Close();
}

bool SqliteConnection::Open(const DosDirectory& base, const std::string& dos_name, DosError* err,
                            SqliteOutcome* outcome) {
  Close();
  *outcome = SqliteOutcome::OTHER;
  std::string why;
  if (!LoadSqlite(&why)) {
    return FailWithCode(err, dos_name, "open", DOS_GENERAL_FAILURE);
  }
  // Walked as a file that is written, since SQLite makes its log and index beside it; where
  // a link on the way passes only the rule for read files, it is read but nothing is made.
  files::WalkedEntry walked;
  bool may_create = true;
  if (!files::Walk(base, dos_name, LinkRule::WRITE, "open", &walked, err)) {
    if (err->Code != DOS_ACCESS_DENIED) {
      return false;
    }
    *err = DosError{};
    may_create = false;
    if (!files::Walk(base, dos_name, LinkRule::READ, "open", &walked, err)) {
      return false;
    }
  }
  if (!walked.Entry.Exists) {
    return FailWithCode(err, dos_name, "open", DOS_FILE_NOT_FOUND);
  }
  dir_ = std::move(walked.Entry.Directory);
  if (!DosDirectoryAccess::Own(&dir_)) {
    return FailWithErrno(err, dos_name, "open");
  }
  const int dir = DosDirectoryAccess::Fd(dir_);
  const std::string& base_name = walked.Entry.Name;
  {
    const std::lock_guard<std::mutex> lock(held_mutex);
    for (std::size_t slot = 0; slot < held.size() && slot_ < 0; ++slot) {
      if (held[slot].Fd < 0) {
        held[slot] = Held{dir,          "/proc/self/fd/" + std::to_string(dir) + "/",
                          base_name,    may_create,
                          base.Steps(), ""};
        slot_ = static_cast<int>(slot);
      }
    }
  }
  if (slot_ < 0) {
    errno = EMFILE;
    return FailWithErrno(err, dos_name, "open");
  }
  if (!S_ISREG(walked.Status.st_mode)) {
    Refuse(slot_, base_name, walked.Status.st_mode);
    *outcome = SqliteOutcome::CANNOT_OPEN;
    return false;
  }
  const std::string name = HeldOf(slot_).Prefix + base_name;
  // Read-only, not immutable: an immutable file's write-ahead log would be ignored.
  const int rc = api.OpenV2(name.c_str(), &db_, SQLITE_OPEN_READONLY, HELD_VFS);
  if (rc != SQLITE_OK) {
    *outcome = OutcomeOf(rc);
    return false;
  }
  api.ExtendedResultCodes(db_, 1);
  // The last connection to close would otherwise try to fold the log into the database.
  api.DbConfig(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  api.BusyHandler(db_, &SqliteConnection::OnBusy, this);
  api.ProgressHandler(db_, PROGRESS_STEPS, &SqliteConnection::OnProgress, this);
  // Sorting and grouping in memory, under the heap limit: no temporary file anywhere.
  SqliteQuery pragma;
  *outcome = pragma.Prepare(*this, "PRAGMA temp_store = MEMORY");
  if (*outcome == SqliteOutcome::OK) {
    *outcome = pragma.Step();
  }
  if (*outcome != SqliteOutcome::DONE && *outcome != SqliteOutcome::ROW) {
    return false;
  }
  *outcome = SqliteOutcome::OK;
  open_ = true;
  return true;
}

void SqliteConnection::SetBusyHandler(std::function<bool(int)> handler) {
  busy_ = std::move(handler);
}

void SqliteConnection::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  deadline_ = deadline;
}

int SqliteConnection::OnBusy(void* self, int count) {
  auto* connection = static_cast<SqliteConnection*>(self);
  return connection->busy_ && connection->busy_(count) ? 1 : 0;
}

int SqliteConnection::OnProgress(void* self) {
  return std::chrono::steady_clock::now() >= static_cast<SqliteConnection*>(self)->deadline_ ? 1
                                                                                             : 0;
}

std::string SqliteConnection::ErrorMessage() const {
  return db_ != nullptr ? api.Errmsg(db_) : "unable to open database file";
}

std::string SqliteConnection::Refused() const {
  if (slot_ < 0) {
    return "";
  }
  const std::lock_guard<std::mutex> lock(held_mutex);
  return held[static_cast<std::size_t>(slot_)].Refused;
}

SqliteQuery::~SqliteQuery() {
  if (stmt_ != nullptr) {
    api.Finalize(stmt_);
  }
}

SqliteOutcome SqliteQuery::Prepare(SqliteConnection& db, const char* sql) {
  if (stmt_ != nullptr) {
    api.Finalize(stmt_);
    stmt_ = nullptr;
  }
  return OutcomeOf(api.PrepareV2(db.db_, sql, -1, &stmt_, nullptr));
}

SqliteOutcome SqliteQuery::Bind(int index, std::string_view text) {
  return OutcomeOf(
      api.BindText(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

SqliteOutcome SqliteQuery::Step() { return OutcomeOf(api.Step(stmt_)); }

SqliteType SqliteQuery::Type(int column) const {
  switch (api.ColumnType(stmt_, column)) {
    case SQLITE_INTEGER:
      return SqliteType::INTEGER;
    case SQLITE_FLOAT:
      return SqliteType::REAL;
    case SQLITE_TEXT:
      return SqliteType::TEXT;
    case SQLITE_BLOB:
      return SqliteType::BLOB;
    default:
      return SqliteType::NULL_VALUE;
  }
}

int64_t SqliteQuery::Int64(int column) const { return api.ColumnInt64(stmt_, column); }

double SqliteQuery::Real(int column) const { return api.ColumnDouble(stmt_, column); }

std::string_view SqliteQuery::Text(int column) const {
  const unsigned char* text = api.ColumnText(stmt_, column);
  if (text == nullptr) {
    return {};
  }
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(api.ColumnBytes(stmt_, column))};
}

}  // namespace tovik
