#include "generator/sources/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "generator/sources/board_source.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

// The first naps are short, as a BBS holds its locks for a moment only.
constexpr std::chrono::milliseconds FIRST_NAP{1};
constexpr std::chrono::milliseconds LONGEST_NAP{25};

// SQLite takes a name beginning "file:" as a URI whose '?' and '#' parts set options (Debian
// builds it so even without SQLITE_OPEN_URI): such a name is given as "./file:...".
std::string PlainFileName(const std::string& host_path) {
  if (host_path.starts_with("file:")) {
    return "./" + host_path;
  }
  return host_path;
}

}  // namespace

SqliteDatabase::~SqliteDatabase() {
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
  }
}

void SqliteDatabase::Open(const std::string& dos_name, SqliteWait wait) {
  name_ = dos_name;
  wait_ = std::move(wait);
  {
    // SQLite says only that it cannot open a file; DOS tells a missing directory (3) from a
    // missing file (2), and a device or FIFO would make it wait for ever.
    DosFile probe;
    DosError err;
    if (!probe.OpenRead(dos_name, &err)) {
      if (err.Code == DOS_FILE_NOT_FOUND || err.Code == DOS_PATH_NOT_FOUND) {
        BoardFileMissing(err.Code, dos_name);
      }
      ExitWithReport(err);
    }
    if (!probe.IsRegularFile()) {
      BoardFileInvalid(dos_name, "no plain file");
    }
  }
  // Read-only, not immutable: an immutable file's write-ahead log would be ignored.
  const int rc = sqlite3_open_v2(PlainFileName(HostPath(dos_name)).c_str(), &db_,
                                 SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, &SqliteDatabase::OnBusy, this);
  // The last connection to close would otherwise try to fold the log into the database.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

int SqliteDatabase::OnBusy(void* self, int count) {
  auto* db = static_cast<SqliteDatabase*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    db->busy_since_ = now;
    db->napped_ = std::chrono::milliseconds{0};
  }
  // Over by the monotonic clock or by the naps taken, whichever comes first, so neither a busy
  // machine nor a clock that stands still can stretch the wait.
  const std::chrono::milliseconds limit = db->wait_.Limit;
  if (now - db->busy_since_ >= limit || db->napped_ >= limit) {
    return 0;
  }
  if (db->wait_.OnLocked) {
    db->wait_.OnLocked();
  }
  const int doublings = std::min(count, 5);
  const std::chrono::milliseconds nap =
      std::min({FIRST_NAP * (1 << doublings), LONGEST_NAP, limit - db->napped_});
  std::this_thread::sleep_for(nap);
  db->napped_ += nap;
  return 1;
}

void SqliteDatabase::Fail(int rc) const {
  const char* what = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      ExitWithReport(DosError{DOS_LOCK_VIOLATION, name_, "read"});
    case SQLITE_ERROR:  // no such table or column
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      BoardFileInvalid(name_, what);
    case SQLITE_NOMEM:
      ExitWithReport(DosError{DOS_NOT_ENOUGH_MEMORY, name_, "read"});
    case SQLITE_CANTOPEN:  // the log or its index, where the database is
    case SQLITE_PERM:
    case SQLITE_READONLY:  // a log that needs a writer to recover it
    case SQLITE_AUTH:
      ExitWithReport(DosError{DOS_ACCESS_DENIED, name_, "open"});
    default:
      ExitWithReport(DosError{DOS_GENERAL_FAILURE, name_, "read"});
  }
}

void SqliteDatabase::Invalid(const std::string& what) const { BoardFileInvalid(name_, what); }

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db_.db_, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    db_.Fail(rc);
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Bind(int index, std::string_view text) {
  const int rc =
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) {
    db_.Fail(rc);
  }
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc != SQLITE_DONE) {
    db_.Fail(rc);
  }
  return false;
}

SqliteType SqliteStatement::Type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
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

int64_t SqliteStatement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double SqliteStatement::Real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view SqliteStatement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) {
    return {};
  }
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace tovik
