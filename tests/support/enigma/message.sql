-- The BBS's message.sqlite3 (core/database.js): message and message_meta, whose UNIQUE index
-- the count of local posts finds each message's meta rows through, and the index the message
-- count can use.
CREATE TABLE message (
  message_id INTEGER PRIMARY KEY,
  area_tag VARCHAR NOT NULL,
  message_uuid VARCHAR(36) NOT NULL,
  reply_to_message_id INTEGER,
  to_user_name VARCHAR NOT NULL,
  from_user_name VARCHAR NOT NULL,
  subject,
  message,
  modified_timestamp DATETIME NOT NULL,
  view_count INTEGER NOT NULL DEFAULT 0,
  UNIQUE(message_uuid));
CREATE INDEX message_by_area_tag_index ON message (area_tag);
CREATE TABLE message_meta (
  message_id INTEGER NOT NULL,
  meta_category INTEGER NOT NULL,
  meta_name VARCHAR NOT NULL,
  meta_value VARCHAR NOT NULL,
  UNIQUE(message_id, meta_category, meta_name, meta_value),
  FOREIGN KEY(message_id) REFERENCES message(message_id) ON DELETE CASCADE);
