-- The BBS's system.sqlite3, as core/database.js defines the tables the board is read for.
CREATE TABLE system_stat (
  stat_name VARCHAR PRIMARY KEY NOT NULL,
  stat_value VARCHAR NOT NULL);
CREATE TABLE system_event_log (
  id INTEGER PRIMARY KEY,
  timestamp DATETIME NOT NULL,
  log_name VARCHAR NOT NULL,
  log_value VARCHAR NOT NULL,
  UNIQUE(timestamp, log_name));
CREATE TABLE user_event_log (
  id INTEGER PRIMARY KEY,
  timestamp DATETIME NOT NULL,
  user_id INTEGER NOT NULL,
  session_id VARCHAR NOT NULL,
  log_name VARCHAR NOT NULL,
  log_value VARCHAR NOT NULL,
  UNIQUE(timestamp, user_id, session_id, log_name));
