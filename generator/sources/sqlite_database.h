#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A board's SQLite database, read while its BBS runs and writes it.
//
// The file is opened read-only through SQLite itself, so the rows still in its write-ahead log
// count, and it is never copied, parsed or written by us: closing does not checkpoint. A
// database another program holds locked is waited for, up to SqliteWait::Limit. Statements are
// fixed texts; values are bound. Every failure ends the run: a missing file 2 (3 when its
// directory is missing), a file that is no database with the expected tables and columns 13 with
// a line naming it and what SQLite found, a lock still held when the wait is over 33.
namespace tovik {

struct SqliteWait {
  std::chrono::milliseconds Limit{5000};
  // Called each time the database is found locked, before the nap that follows.
  std::function<void()> OnLocked;
};

enum class SqliteType { INTEGER, REAL, TEXT, BLOB, NULL_VALUE };

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // dos_name is the file's DOS name; the run ends when it cannot be opened.
  void Open(const std::string& dos_name, SqliteWait wait);
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& Name() const { return name_; }
  // Ends the run for a failed SQLite call's result code, as the header describes.
  [[noreturn]] void Fail(int rc) const;
  // Ends the run with 13: the file holds a value it should not (what says which).
  [[noreturn]] void Invalid(const std::string& what) const;

 private:
  friend class SqliteStatement;
  static int OnBusy(void* self, int count);

  sqlite3* db_ = nullptr;
  std::string name_;
  SqliteWait wait_;
  std::chrono::steady_clock::time_point busy_since_;
  std::chrono::milliseconds napped_{0};
};

// One fixed statement on an open database; values only through Bind.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void Bind(int index, std::string_view text);
  // True with a row to read, false at the end.
  bool Step();
  SqliteType Type(int column) const;
  int64_t Int64(int column) const;
  double Real(int column) const;
  std::string_view Text(int column) const;

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace tovik
