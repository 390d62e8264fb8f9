#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sqlite/sqlite_library.h"

// A board's SQLite database, read while its BBS runs and writes it.
//
// The file is opened read-only through SQLite itself (platform/sqlite/sqlite_library.h), so
// the rows still in its write-ahead log count, and it is never copied, parsed or written by
// us: closing does not checkpoint. A database another program holds locked is waited for, up
// to SqliteWait::Limit; all the reads of a source stop after SqliteWait::ReadLimit. Statements
// are fixed texts; values are bound. Every failure ends the run: a missing file 2 (3 when its
// directory is missing), a file that is no database with the expected tables and columns 13
// with a line naming it and what SQLite found, a file beside it that is no plain file 13, a
// read past the deadline 13, a lock still held when the wait is over 33.
namespace tovik {

struct SqliteWait {
  std::chrono::milliseconds Limit{5000};
  // Called each time the database is found locked, before the nap that follows.
  std::function<void()> OnLocked;
  // The most the reads of one source take together, from its first database opened.
  std::chrono::milliseconds ReadLimit{10000};
};

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // dos_name is the file's DOS name, walked from base; the run ends when it cannot be opened.
  // Its reads are interrupted at deadline.
  void Open(const DosDirectory& base, const std::string& dos_name, SqliteWait wait,
            std::chrono::steady_clock::time_point deadline);
  bool IsOpen() const { return db_.IsOpen(); }
  const std::string& Name() const { return name_; }
  // Ends the run for a failed call of SQLite, as the header describes.
  [[noreturn]] void Fail(SqliteOutcome outcome) const;
  // Ends the run with 13: the file holds a value it should not (what says which).
  [[noreturn]] void Invalid(const std::string& what) const;
  // Ends the run with 13 unless table (named in any letter case) is a table of the database
  // itself, not a view or a virtual table, and without generated or other hidden columns:
  // reading any of those runs what the file says, for as long as it says.
  void RequireTable(std::string_view table);

 private:
  friend class SqliteStatement;
  bool OnBusy(int count);

  SqliteConnection db_;
  std::string name_;
  SqliteWait wait_;
  std::chrono::steady_clock::time_point busy_since_;
  std::chrono::milliseconds napped_{0};
};

// One fixed statement on an open database; values only through Bind.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, const char* sql);
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void Bind(int index, std::string_view text);
  // True with a row to read, false at the end.
  bool Step();
  SqliteType Type(int column) const { return query_.Type(column); }
  int64_t Int64(int column) const { return query_.Int64(column); }
  double Real(int column) const { return query_.Real(column); }
  std::string_view Text(int column) const { return query_.Text(column); }

 private:
  SqliteDatabase& db_;
  SqliteQuery query_;
};

}  // namespace tovik
