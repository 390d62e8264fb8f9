#!/usr/bin/env bash
# The ENiGMA board's intake beside the SYSINFO.BBS and USERS.BBS one, as whole processes side
# by side in one run, on boards of the same size: 100,000 messages posted by the board's users
# (each with the meta rows the BBS gives a post), 20,000 echomail messages imported (with their
# FTN kludges, which the count leaves out, as it does 2,000 private ones) and 20,000 logins
# over the last 80 days; the USERS.BBS board's 1,000 users posted 100 messages each. Page
# cache warm; medians of 21 or more runs of
#   - `tovik FORCE` on a board whose history is there already (the daily run: the totals);
#   - the first run, on a new TOVIK.DAT (the totals and the day-by-day history to fill it).
# The budget: the ENiGMA board's daily run takes at most 25 ms more than the USERS.BBS
# board's: loading SQLite, its start, and the count, which tells the users' posts from the
# imports by their meta rows, one pass over all 242,000 of them (a count of the table's rows,
# as the BBS's own total of messages is, took a millisecond, but counts the imports too).
# Not part of the test command. Needs the default preset's build (tovik and make_bbs) and
# Debian's python3 (its sqlite3 module makes the databases).
# Usage: bash bench/enigma_board_budget.sh [runs]   (BUILD_DIR overrides build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/budget_common.sh

scratch=$(new_scratch enigma-budget)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/enigma/db" "$scratch/files"
"$make_bbs" "$scratch/files" --sysinfo 20000 --users 1000 --messages 100

# The databases as the BBS keeps them: its tables, the write-ahead log, message bodies of a
# few hundred bytes, stamps with the writer's offset from UTC.
/usr/bin/python3 - "$scratch/enigma/db" <<'EOF'
import datetime, os, random, sqlite3, sys
db = sys.argv[1]
rng = random.Random(19)
today = datetime.datetime.now().replace(microsecond=0)
def stamp(back_seconds):
    return (today - datetime.timedelta(seconds=back_seconds)).strftime("%Y-%m-%dT%H:%M:%S.000+00:00")
span = 80 * 86400
system = sqlite3.connect(os.path.join(db, "system.sqlite3"))
system.execute("PRAGMA journal_mode = WAL")
system.executescript("""
  CREATE TABLE system_stat (stat_name VARCHAR PRIMARY KEY NOT NULL, stat_value VARCHAR NOT NULL);
  CREATE TABLE system_event_log (id INTEGER PRIMARY KEY, timestamp DATETIME NOT NULL,
    log_name VARCHAR NOT NULL, log_value VARCHAR NOT NULL, UNIQUE(timestamp, log_name));""")
system.execute("INSERT INTO system_stat VALUES ('login_count', '20000')")
stamps = sorted(set(rng.randrange(span) * 1000 + rng.randrange(1000) for _ in range(20000)))
system.executemany(
    "INSERT INTO system_event_log (timestamp, log_name, log_value) VALUES (?, 'user_login_history', ?)",
    ((stamp(s // 1000)[:-10] + "%03d+00:00" % (s % 1000), '{"userId":%d,"sessionId":"%d"}' % (i % 1000, i))
     for i, s in enumerate(stamps)))
system.commit()
message = sqlite3.connect(os.path.join(db, "message.sqlite3"))
message.execute("PRAGMA journal_mode = WAL")
message.executescript("""
  CREATE TABLE message (message_id INTEGER PRIMARY KEY, area_tag VARCHAR NOT NULL,
    message_uuid VARCHAR(36) NOT NULL, reply_to_message_id INTEGER, to_user_name VARCHAR NOT NULL,
    from_user_name VARCHAR NOT NULL, subject, message, modified_timestamp DATETIME NOT NULL,
    view_count INTEGER NOT NULL DEFAULT 0, UNIQUE(message_uuid));
  CREATE INDEX message_by_area_tag_index ON message (area_tag);
  CREATE TABLE message_meta (message_id INTEGER NOT NULL, meta_category INTEGER NOT NULL,
    meta_name VARCHAR NOT NULL, meta_value VARCHAR NOT NULL,
    UNIQUE(message_id, meta_category, meta_name, meta_value),
    FOREIGN KEY(message_id) REFERENCES message(message_id) ON DELETE CASCADE);""")
areas = ["general", "retro", "local_bulletin"]
body = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * 8
rows, meta = [], []
for i in range(100000):
    rows.append((i + 1, areas[i % 3], "uuid-%d" % i, "All", "user%d" % (i % 1000), "Subject %d" % i,
                 body, stamp(rng.randrange(span))))
    meta.append((i + 1, "System", "local_from_user_id", str(i % 1000 + 1)))
for i in range(20000):
    n = 100001 + i
    rows.append((n, "fsx_gen", "uuid-f%d" % i, "All", "Far Away", "Echo %d" % i, body,
                 stamp(rng.randrange(span))))
    meta += [(n, "System", "external_flavor", "ftn"), (n, "System", "state_flags0", "1"),
             (n, "FtnProperty", "ftn_orig_node", "102"), (n, "FtnProperty", "ftn_orig_network", "1"),
             (n, "FtnKludge", "MSGID", "21:1/102 %08x" % i), (n, "FtnKludge", "PID", "ENiGMA")]
for i in range(2000):
    n = 120001 + i
    rows.append((n, "private_mail", "uuid-p%d" % i, "user1", "user2", "psst", body,
                 stamp(rng.randrange(span))))
    meta += [(n, "System", "local_from_user_id", "2"), (n, "System", "local_to_user_id", "1")]
message.executemany(
    "INSERT INTO message (message_id, area_tag, message_uuid, to_user_name, from_user_name, "
    "subject, message, modified_timestamp) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
message.executemany("INSERT INTO message_meta VALUES (?, ?, ?, ?)", meta)
message.commit()
system.close()
message.close()
EOF

enigma() { "$tovik" --bbs enigma:db "$@"; }
files() { "$tovik" "$@"; }
(cd "$scratch/enigma" && enigma >/dev/null) || true  # creates TOVIK.DAT and the log
(cd "$scratch/files" && files >/dev/null) || true
cat "$scratch"/enigma/db/* "$scratch"/files/* >/dev/null  # warm the page cache

daily_enigma=() daily_files=() first_enigma=() first_files=()
for ((i = 0; i < runs; i++)); do
  cd "$scratch/enigma"
  t0=$(now_ns); enigma FORCE >/dev/null; t1=$(now_ns)
  cp TOVIK.DAT TOVIK.KEEP; rm TOVIK.DAT
  t2=$(now_ns); enigma >/dev/null; t3=$(now_ns)
  mv TOVIK.KEEP TOVIK.DAT
  cd "$scratch/files"
  t4=$(now_ns); files FORCE >/dev/null; t5=$(now_ns)
  cp TOVIK.DAT TOVIK.KEEP; rm TOVIK.DAT
  t6=$(now_ns); files >/dev/null; t7=$(now_ns)
  mv TOVIK.KEEP TOVIK.DAT
  daily_enigma+=($((t1 - t0))) first_enigma+=($((t3 - t2)))
  daily_files+=($((t5 - t4))) first_files+=($((t7 - t6)))
done
ms() { median | awk '{printf "%.2f", $1 / 1e6}'; }
de=$(printf '%s\n' "${daily_enigma[@]}" | ms)
df=$(printf '%s\n' "${daily_files[@]}" | ms)
fe=$(printf '%s\n' "${first_enigma[@]}" | ms)
ff=$(printf '%s\n' "${first_files[@]}" | ms)

dat=$(/usr/bin/python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
print(struct.unpack_from("<80i", d, 6)[79], struct.unpack_from("<80i", d, 326)[79])' \
  "$scratch/enigma/TOVIK.DAT")
sizes=$(du -k "$scratch/enigma/db" | tail -n 1 | cut -f 1)
echo "ENiGMA board: 100000 posts of its users (+20000 imported, 2000 private), 20000 logins;"
echo "  db ${sizes} kB;"
echo "  its TOVIK.DAT reads calls and messages $dat"
echo "USERS.BBS board: 1000 users of 100 messages, 20000 calls"
echo "median of $runs runs each, side by side, page cache warm, in $scratch"
printf '  %-44s %10s ms\n' \
  "daily run, tovik --bbs enigma:db FORCE" "$de" "daily run, tovik FORCE (USERS.BBS)" "$df" \
  "first run, tovik --bbs enigma:db (new DAT)" "$fe" "first run, tovik (USERS.BBS, new DAT)" "$ff"
if awk -v e="$de" -v f="$df" 'BEGIN {exit !(e <= f + 25)}'; then
  echo "within budget"
else
  echo "OVER BUDGET: the daily run takes more than 25 ms over the USERS.BBS board's"
  exit 1
fi
