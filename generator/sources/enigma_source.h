#pragma once
#include <memory>
#include <string>

#include "generator/sources/board_source.h"
#include "generator/sources/sqlite_database.h"

// ENiGMA's board: its SQLite databases in its "db" directory, read while the BBS runs.
//
// system.sqlite3: the row login_count of system_stat (stat_name, stat_value) is the total of
// calls; system_event_log (id, timestamp, log_name, log_value) holds one user_login_history row
// per login. message.sqlite3: every row of message whose area_tag is not private_mail is a
// posted message, dated by modified_timestamp. Timestamps are ISO 8601 texts with the writer's
// offset from UTC; a day is a day of this machine's local time, as the run's own date is.
//
// A missing db directory ends the run with 3, a missing database with 2, a file that is not
// such a database with 13, each naming the file; a database locked longer than the wait, 33.
// SQLite is loaded when the source is made: a host without it (a build without, a library
// missing or too old) ends every run that asks for this board there, with 87, and says why.
namespace tovik {

// The source for the board whose "db" directory is db_dir (a DOS name, as given after
// "enigma:"), waiting for a locked database as wait says.
std::unique_ptr<BoardSource> MakeEnigmaSource(const GeneratorContext& run,
                                              const std::string& db_dir, SqliteWait wait);
// The same with the default wait.
std::unique_ptr<BoardSource> MakeEnigmaSource(const GeneratorContext& run,
                                              const std::string& db_dir);
// False in a build without SQLite (SqliteInThisBuild), whose --help does not offer the
// package it refuses. Loads nothing.
bool EnigmaBoardsReadable();

}  // namespace tovik
