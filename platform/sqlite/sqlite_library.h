#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/dos_error.h"
#include "platform/files/dos_directory.h"

struct sqlite3;
struct sqlite3_stmt;

// SQLite, loaded by the runs that read a database, and its databases read through it.
//
// The library is the host's shared SQLite, loaded when LoadSqlite is first called: a run that
// reads no database never loads it. A build for a host without it says so there.
//
// A database is opened read-only by its DOS name, walked as every other file's is
// (dos_directory.h: each link on the way judged on its hop), and the directory the walk
// reaches is held: the database and every file SQLite keeps beside it (-journal, -wal, -shm)
// are reached in that directory and nowhere else, never through a symbolic link, opened
// without blocking and refused unless they are plain files, so a FIFO or a device under one
// of those names ends the read at once. SQLite makes its -wal and -shm there only where the
// links of the walk pass the rule for written files; where they pass only the one for read
// files, it opens those that exist read-only and makes none. Reads stop at a deadline, and
// SQLite's memory is limited (SQLITE_HEAP_LIMIT) for the process.
namespace tovik {

inline constexpr int64_t SQLITE_HEAP_LIMIT = 64 * 1024 * 1024;

// Loads the library once; false with *why (the words after "needs SQLite, ") when this host
// has none to load, or one too old.
bool LoadSqlite(std::string* why);
// Whether this build reads databases at all: a POSIX host's loads the library when asked
// (and may then find none); a Windows build has none. Loads nothing.
bool SqliteInThisBuild();

// What a call into SQLite came to, by the kinds of its result codes.
enum class SqliteOutcome : uint8_t {
  OK,
  ROW,           // a row to read
  DONE,          // no more rows
  LOCKED,        // another connection holds the database (BUSY, LOCKED)
  NOT_ITS_DATA,  // no database, or no such table or column (ERROR, NOTADB, CORRUPT, SCHEMA, ...)
  NO_MEMORY,     // NOMEM, also past the heap limit
  CANNOT_OPEN,   // CANTOPEN, PERM, READONLY, AUTH: the file, its log or its index
  INTERRUPTED,   // the deadline passed
  OTHER,
};

enum class SqliteType : uint8_t { INTEGER, REAL, TEXT, BLOB, NULL_VALUE };

// One database, read-only. Not copied; closing does not fold its log into it.
class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // The database dos_name (a DOS name), walked from base. A directory of the name that is
  // missing is DOS_PATH_NOT_FOUND, a missing file DOS_FILE_NOT_FOUND, a link the rule refuses
  // DOS_ACCESS_DENIED, others as the host says; a file there that is no plain file is refused
  // (Refused()). SQLite's own failures are its outcome. The steps base shows (FileSteps) see
  // each file SQLite opens there before it is opened.
  bool Open(const DosDirectory& base, const std::string& dos_name, DosError* err,
            SqliteOutcome* outcome);
  bool IsOpen() const { return open_; }
  void Close();

  // Called each time the database is found locked, with the count of tries so far; true
  // tries again (after the caller's own pause), false gives up.
  void SetBusyHandler(std::function<bool(int)> handler);
  // Statements running past this point are interrupted (SqliteOutcome::INTERRUPTED).
  void SetDeadline(std::chrono::steady_clock::time_point deadline);

  // SQLite's words for the last failure.
  std::string ErrorMessage() const;
  // The file beside the database (or the database) refused as no plain file or a link, and
  // why, as "message.sqlite3-wal is a FIFO"; empty when none was.
  std::string Refused() const;

 private:
  friend class SqliteQuery;
  static int OnBusy(void* self, int count);
  static int OnProgress(void* self);

  sqlite3* db_ = nullptr;  // also after a failed open, for its message
  bool open_ = false;
  DosDirectory dir_;  // where the database is, held
  int slot_ = -1;     // its slot in the table the file calls look names up in
  std::function<bool(int)> busy_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

// One fixed statement on an open connection; values only through Bind.
class SqliteQuery {
 public:
  SqliteQuery() = default;
  ~SqliteQuery();
  SqliteQuery(const SqliteQuery&) = delete;
  SqliteQuery& operator=(const SqliteQuery&) = delete;

  SqliteOutcome Prepare(SqliteConnection& db, const char* sql);
  SqliteOutcome Bind(int index, std::string_view text);
  // ROW with a row to read, DONE at the end, or a failure.
  SqliteOutcome Step();
  SqliteType Type(int column) const;
  int64_t Int64(int column) const;
  double Real(int column) const;
  std::string_view Text(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace tovik
