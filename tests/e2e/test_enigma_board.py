"""tovik --bbs enigma:DIR end to end: a board directory whose db directory holds the BBS's
SQLite databases, made here with the BBS's table definitions and written as the BBS writes
them (write-ahead log, connections left open), judged against the run that is given the same
totals with --calls and --messages."""

import datetime
import os
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import (RUN_TIMEOUT, Scratch, Settings, environment, faketime_command,  # noqa: E402
                         reachable_copy)
from test_shared_board import Accounts, as_user  # noqa: E402
import skipping_main  # noqa: E402

OUTPUTS = ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS", "TOVIK.DAT", "TOVIK.LOG")
SCREENS = ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS")
UTC = {"TZ": "UTC"}

# The tables as the BBS defines them, as the unit tests make them too.
TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "enigma")
with open(os.path.join(TABLES, "system.sql")) as f:
    SYSTEM_TABLES = f.read()
with open(os.path.join(TABLES, "message.sql")) as f:
    MESSAGE_TABLES = f.read()

# The meta rows Message.persist (core/message.js) writes for a message by where it came from:
# the editor gives a user's post System local_from_user_id (core/fse.js); an FTN toss gives
# external_flavor ftn and the packet's kludges (core/scanner_tossers/ftn_bso.js); an
# ActivityPub Note external_flavor activitypub and its remote author (core/activitypub/note.js).
ORIGINS = {
    "local": [("System", "local_from_user_id", "1")],
    "ftn": [("System", "external_flavor", "ftn"), ("System", "state_flags0", "1"),
            ("FtnKludge", "MSGID", "21:1/102 5e1f00aa")],
    "activitypub": [("System", "external_flavor", "activitypub"),
                    ("System", "remote_from_user", "https://example.social/users/nu"),
                    ("ActivityPub", "activitypub_note_id", "https://example.social/n/1")],
}


def stamp(day, hour, offset="+00:00"):
    """The BBS's ISO timestamp of day (a date) at hour, with the writer's UTC offset."""
    return "%sT%02d:00:00.000%s" % (day.isoformat(), hour, offset)


class Board:
    """The BBS's db directory and its two open connections, autocheckpoint off: what they
    write stays in the -wal files while they are open."""

    def __init__(self, scratch, db="db"):
        self.dir = scratch.file(db)
        os.makedirs(self.dir, exist_ok=True)
        self.system = self.connect("system.sqlite3", SYSTEM_TABLES)
        self.message = self.connect("message.sqlite3", MESSAGE_TABLES)
        self.uuid = 0
        self.events = 0

    def connect(self, name, tables):
        db = sqlite3.connect(os.path.join(self.dir, name), isolation_level=None,
                             check_same_thread=False)
        db.execute("PRAGMA journal_mode = WAL")
        db.execute("PRAGMA wal_autocheckpoint = 0")
        db.executescript(tables)
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        return db

    def logins(self, total, stamps=()):
        self.system.execute("REPLACE INTO system_stat VALUES ('login_count', ?)", (str(total),))
        for when in stamps:
            self.events += 1
            self.system.execute(
                "INSERT INTO system_event_log (timestamp, log_name, log_value) VALUES (?, ?, ?)",
                (when, "user_login_history", '{"userId":%d}' % self.events))

    def post(self, count, when, area="general", origin="local"):
        """count messages stamped when: the board's users' posts, or imports."""
        for _ in range(count):
            self.uuid += 1
            cursor = self.message.execute(
                "INSERT INTO message (area_tag, message_uuid, to_user_name, from_user_name, "
                "subject, message, modified_timestamp) VALUES (?, ?, 'All', 'Sysop', 'Hi', "
                "'Hello there', ?)", (area, "uuid-%d" % self.uuid, when))
            for category, name, value in ORIGINS[origin]:
                self.message.execute("INSERT INTO message_meta VALUES (?, ?, ?, ?)",
                                     (cursor.lastrowid, category, name, value))

    def checkpoint(self):
        """Folds the logs into the databases, as the BBS does now and then."""
        for db in (self.system, self.message):
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")

    def close(self):
        self.system.close()
        self.message.close()


def count_without_log(path, sql):
    """What the database file alone says: a copy of it without its -wal."""
    copy = path + ".alone"
    shutil.copyfile(path, copy)
    try:
        db = sqlite3.connect(copy)
        try:
            return db.execute(sql).fetchone()[0]
        finally:
            db.close()
    finally:
        os.remove(copy)


class EnigmaBoardTest(unittest.TestCase):
    def board(self, scratch, **kwargs):
        board = Board(scratch, **kwargs)
        self.addCleanup(board.close)
        return board

    def run_ok(self, scratch, date, args, code=0):
        got, out = scratch.run(date, args, env=UTC)
        self.assertEqual(got, code, out)
        return out

    def test_totals_draw_what_the_same_totals_given_draw(self):
        # Two days. No login or post dated within the history, so the first run has no past
        # to fill in and the given totals are the whole reference.
        enigma, given = Scratch(self), Scratch(self)
        board = self.board(enigma)
        long_ago = stamp(datetime.date(2025, 1, 1), 12)
        board.logins(100, [long_ago])
        board.post(7, long_ago)
        board.post(3, long_ago, "private_mail")
        for date, calls, messages in (("2026-03-05 10:00:00", 100, 7),
                                      ("2026-03-06 10:00:00", 130, 9)):
            with self.subTest(date=date):
                if calls == 130:
                    board.checkpoint()
                    board.logins(130)
                    board.post(2, long_ago)
                    board.post(5, long_ago, "PRIVATE_MAIL")
                    # The day's rows are in the logs only, as the BBS left them.
                    self.assertEqual(count_without_log(
                        os.path.join(board.dir, "message.sqlite3"),
                        "SELECT count(*) FROM message"), 10)
                    self.assertEqual(count_without_log(
                        os.path.join(board.dir, "system.sqlite3"),
                        "SELECT stat_value FROM system_stat"), "100")
                out_enigma = self.run_ok(enigma, date, ["--bbs", "enigma:db"])
                out_given = self.run_ok(given, date,
                                        ["--calls", str(calls), "--messages", str(messages)])
                self.assertEqual(out_enigma, out_given)
                for name in OUTPUTS:
                    self.assertEqual(enigma.read(name), given.read(name), name)
        dat = Settings(enigma.read("TOVIK.DAT"))
        self.assertEqual((dat.calls[78:], dat.messages[78:]), ([100, 130], [7, 9]))

    def test_new_history_is_filled_from_the_logins_and_posts_of_each_day(self):
        # The board's days: logins and posts on some of the last eleven days. The reference
        # is tovik given each day's totals on that day, as if it had run daily since the day
        # before the first of them.
        today = datetime.date(2026, 3, 15)
        days = {10: (3, 2), 8: (5, 0), 7: (1, 4), 3: (12, 9), 1: (2, 2), 0: (4, 1)}
        base_calls, base_messages = 40, 25
        enigma, given = Scratch(self), Scratch(self)
        board = self.board(enigma)
        board.logins(base_calls)
        board.post(base_messages, stamp(datetime.date(2025, 6, 1), 9))
        calls, messages = base_calls, base_messages
        for back in range(11, -1, -1):
            day = today - datetime.timedelta(days=back)
            logins, posts = days.get(back, (0, 0))
            # Stamps of other time zones, each still within its day in UTC.
            board.logins(calls + logins, [stamp(day, 8 + i, "+05:00") for i in range(logins)])
            board.post(posts, stamp(day, 23, "-00:30"))
            board.post(1, stamp(day, 12), "private_mail")
            calls += logins
            messages += posts
            self.run_ok(given, "%s 23:00:00" % day.isoformat(),
                        ["--calls", str(calls), "--messages", str(messages), "FORCE"])
        self.run_ok(enigma, "%s 23:00:00" % today.isoformat(), ["--bbs", "enigma:db", "FORCE"])
        got, want = Settings(enigma.read("TOVIK.DAT")), Settings(given.read("TOVIK.DAT"))
        self.assertEqual(got.calls, want.calls)
        self.assertEqual(got.messages, want.messages)
        self.assertEqual(got.calls[-12:], [40, 43, 43, 48, 49, 49, 49, 49, 61, 61, 63, 67])
        self.assertEqual(enigma.read("TOVIK.DAT"), given.read("TOVIK.DAT"))
        for name in SCREENS:
            self.assertEqual(enigma.read(name), given.read(name), name)

    def history(self, scratch, date, slots):
        """The last slots' (calls, messages) per day of --history, oldest first."""
        out = self.run_ok(scratch, date, ["--history"])
        return [tuple(int(v) for v in line.split(",")[2:4])
                for line in out.decode().splitlines()[-slots:]]

    def assertScreensOfTheHistory(self, scratch, date):
        """The screens are those a run draws from the same history given again."""
        dat = Settings(scratch.read("TOVIK.DAT"))
        reference = Scratch(self)
        reference.make("--calls-history", ",".join(map(str, dat.calls)), "--messages-history",
                       ",".join(map(str, dat.messages)), "--last-run", "%d-%d-%d" % dat.last_run,
                       "--redraw", 1)
        self.run_ok(reference, date, ["--calls", str(dat.calls[79]),
                                      "--messages", str(dat.messages[79])])
        for name in SCREENS:
            self.assertEqual(scratch.read(name), reference.read(name), name)

    def test_only_the_users_posts_count_on_the_day_they_wrote_them(self):
        # Today: 2 posts of the board's users, an echomail batch tossed today but written on
        # 1 March (ftn_mail_packet.js dates it so), ActivityPub notes published on 20 February;
        # yesterday one post of a user. The graph and --history show the users' 1 and 2.
        enigma = Scratch(self)
        board = self.board(enigma)
        board.logins(12, [stamp(datetime.date(2026, 3, 4), 9), stamp(datetime.date(2026, 3, 5), 9)])
        board.post(1, stamp(datetime.date(2026, 3, 4), 20))
        board.post(2, stamp(datetime.date(2026, 3, 5), 8))
        board.post(5, stamp(datetime.date(2026, 3, 1), 12), "fsx_gen", "ftn")
        board.post(3, stamp(datetime.date(2026, 2, 20), 12), "activitypub_shared", "activitypub")
        board.post(4, stamp(datetime.date(2026, 3, 5), 7), "private_mail")
        self.run_ok(enigma, "2026-03-05 10:00:00", ["--bbs", "enigma:db"])
        dat = Settings(enigma.read("TOVIK.DAT"))
        self.assertEqual(dat.messages[79] - dat.message_adjust, 3)
        self.assertEqual(self.history(enigma, "2026-03-05 10:00:00", 3), [(0, 0), (1, 1), (1, 2)])
        self.assertScreensOfTheHistory(enigma, "2026-03-05 10:00:00")
        # More imports later that day are no post of the board's users either.
        board.post(20, stamp(datetime.date(2026, 3, 2), 12), "fsx_gen", "ftn")
        board.post(1, stamp(datetime.date(2026, 3, 5), 11))
        self.run_ok(enigma, "2026-03-05 12:00:00", ["--bbs", "enigma:db"])
        self.assertEqual(self.history(enigma, "2026-03-05 12:00:00", 1), [(1, 3)])

    def test_a_tiny_boards_first_day_shows(self):
        # login_count 3: one call on 4 March, two today. The total reaches 0 on 3 March, and a
        # slot of 0 reads as no reading at all: the adjust keeps 4 March's call in sight.
        enigma = Scratch(self)
        board = self.board(enigma)
        board.logins(3, [stamp(datetime.date(2026, 3, 4), 9), stamp(datetime.date(2026, 3, 5), 9),
                         stamp(datetime.date(2026, 3, 5), 10)])
        board.post(1, stamp(datetime.date(2026, 3, 5), 8))
        self.run_ok(enigma, "2026-03-05 11:00:00", ["--bbs", "enigma:db"])
        self.assertEqual(self.history(enigma, "2026-03-05 11:00:00", 3), [(0, 0), (1, 0), (2, 1)])
        self.assertScreensOfTheHistory(enigma, "2026-03-05 11:00:00")
        self.assertIn(b"\xdb", enigma.read("TOVIK.ASC"))
        # The next login is the next call.
        board.logins(4, [stamp(datetime.date(2026, 3, 5), 12)])
        self.run_ok(enigma, "2026-03-05 12:30:00", ["--bbs", "enigma:db"])
        self.assertEqual(self.history(enigma, "2026-03-05 12:30:00", 2), [(1, 0), (3, 1)])

    def run_within(self, scratch, args, seconds=10):
        """tovik on scratch, which must end within seconds; returns (exit code, output)."""
        try:
            done = subprocess.run(faketime_command("2026-03-05 10:00:00", args), cwd=scratch.path,
                                  env=dict(environment(), **UTC), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("tovik %s still ran after %d seconds" % (" ".join(args), seconds))
        return done.returncode, done.stdout

    def closed_board(self, scratch):
        """A board whose BBS has stopped: its databases closed, no log or index beside them."""
        board = Board(scratch)
        board.logins(5)
        board.post(3, stamp(datetime.date(2026, 3, 5), 8))
        board.close()
        db = scratch.file("db")
        self.assertEqual(sorted(os.listdir(db)), ["message.sqlite3", "system.sqlite3"])
        return db

    def test_fifos_beside_a_database_end_the_run_at_once(self):
        # A FIFO nobody writes blocks whoever opens it: under the name of a database, its
        # journal, its log or the log's index, the run must still end, and say which it was.
        for name in ("message.sqlite3", "message.sqlite3-journal", "message.sqlite3-wal",
                     "message.sqlite3-shm", "system.sqlite3-wal"):
            with self.subTest(name):
                s = Scratch(self)
                db = self.closed_board(s)
                if name == "message.sqlite3":
                    os.remove(os.path.join(db, name))
                os.mkfifo(os.path.join(db, name))
                code, out = self.run_within(s, ["--bbs", "enigma:db"])
                self.assertEqual(code, 13, out)
                database = name.split("-")[0]
                self.assertIn(("\a*** Error: db\\%s holds invalid data: %s is a FIFO\n"
                               % (database, name)).encode(), out)
                self.assertFalse(s.exists("TOVIK.ASC"))

    def test_tables_that_compute_their_rows_end_the_run_at_once(self):
        # A generated area_tag of a 100 MB printf made a hundred rows take minutes; a view
        # for a table can run as long as it likes.
        cases = (
            # Its rows made first: an insert computes the column as well.
            ("a generated column",
             "CREATE TABLE message (message_id INTEGER PRIMARY KEY, tag, modified_timestamp); "
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100) "
             "INSERT INTO message (message_id) SELECT i FROM n; ALTER TABLE message ADD COLUMN "
             "area_tag GENERATED ALWAYS AS (printf('%.*c', 100000000, 'x')) VIRTUAL",
             b"message has generated columns"),
            ("a view", "CREATE TABLE m (message_id, area_tag, modified_timestamp); CREATE VIEW "
             "message AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
             "SELECT i AS message_id, 'general' AS area_tag, '2026-03-05' AS "
             "modified_timestamp FROM n", b"message is a view, not a table"),
        )
        for name, sql, what in cases:
            with self.subTest(name):
                s = Scratch(self)
                db = self.closed_board(s)
                os.remove(os.path.join(db, "message.sqlite3"))
                message = sqlite3.connect(os.path.join(db, "message.sqlite3"))
                message.executescript(sql + "; CREATE TABLE message_meta (message_id, "
                                      "meta_category, meta_name, meta_value);")
                message.commit()
                message.close()
                code, out = self.run_within(s, ["--bbs", "enigma:db"])
                self.assertEqual(code, 13, out)
                self.assertIn(b"\a*** Error: db\\message.sqlite3 holds invalid data: " + what +
                              b"\n", out)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "hiding the library takes a mount namespace of root's")
    def test_a_host_whose_sqlite_cannot_be_loaded_is_told_so(self):
        # libsqlite3.so.0 made an empty file in a mount namespace of the run's own: the run
        # is refused as a misused option is, before the lock or TOVIK.DAT is touched, and
        # names the library; a run that reads no database does not notice.
        s = Scratch(self)
        self.closed_board(s)
        s.make("--sysinfo", 10, "--users", 1, "--messages", 4)
        library = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True,
                                 check=True).stdout
        path = next(line.split(" => ")[1] for line in library.splitlines()
                    if line.strip().startswith("libsqlite3.so.0 "))
        hide = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind /dev/null "$0" && exec "$@"', path]
        code, out = s.run("2026-03-05 10:00:00", ["--bbs", "enigma:db"],
                          program=hide + [bbs_fixture.TOVIK])
        self.assertEqual(code, 87, out)
        self.assertRegex(out, rb"\a\*\*\* Error: --bbs enigma needs SQLite, which cannot be "
                              rb"loaded: [^\n]*libsqlite3\.so\.0[^\n]*\n")
        self.assertEqual(sorted(n for n in s.names() if n.startswith("TOVIK")), [])
        code, out = s.run("2026-03-05 10:00:00", [], program=hide + [bbs_fixture.TOVIK])
        self.assertEqual(code, 0, out)

    def test_a_root_run_reads_through_a_link_no_more_than_its_maker_could(self):
        # Another user's 0700 directory holds a 0600 board; a third user makes a link to it
        # in the directory root's run reads: the run is refused (5) and SQLite makes nothing
        # there. A link to a directory its maker may read but not write is read while the BBS
        # keeps its log open, and nothing is made there either.
        accounts = Accounts(self)
        owner = accounts.user("ow")
        maker = accounts.user("mk")
        s = Scratch(self)
        os.chmod(s.path, 0o755)
        for name, mode in (("closed", 0o700), ("readable", 0o755)):
            with self.subTest(name):
                board = Board(s, name)
                board.logins(42)
                board.post(3, stamp(datetime.date(2026, 3, 5), 8))
                if name == "closed":
                    board.close()
                else:
                    self.addCleanup(board.close)
                db = s.file(name)
                for entry in os.listdir(db):
                    os.chown(os.path.join(db, entry), owner[0], owner[1])
                    os.chmod(os.path.join(db, entry), 0o600 if name == "closed" else 0o644)
                os.chown(db, owner[0], owner[1])
                os.chmod(db, mode)
                before = sorted(os.listdir(db))
                link = s.file("to_" + name)
                os.symlink(db, link)
                os.lchown(link, maker[0], maker[1])
                code, out = self.run_within(s, ["--bbs", "enigma:to_" + name, "FORCE"])
                if name == "closed":
                    self.assertEqual(code, 5, out)
                    self.assertIn(b"*** Error 5 (access denied) opening to_closed\\system.sqlite3",
                                  out)
                else:
                    self.assertEqual(code, 0, out)
                    dat = Settings(s.read("TOVIK.DAT"))
                    self.assertEqual((dat.calls[79], dat.messages[79] - dat.message_adjust),
                                     (42, 3))
                self.assertEqual(sorted(os.listdir(db)), before)

    def test_missing_or_invalid_databases_end_the_run_naming_the_file(self):
        cases = (
            ("no db directory", "nodb", None, 3, b"\a*** Error: nodb\\system.sqlite3 not found"),
            ("no system database", "empty", None, 2,
             b"\a*** Error: empty\\system.sqlite3 not found"),
            ("garbage", "junk", b"\x00\x01garbage" * 500, 13,
             b"\a*** Error: junk\\system.sqlite3 holds invalid data: file is not a database"),
        )
        for name, db, system_bytes, code, line in cases:
            with self.subTest(name):
                s = Scratch(self)
                if db != "nodb":
                    os.makedirs(s.file(db))
                if system_bytes is not None:
                    s.write(os.path.join(db, "system.sqlite3"), system_bytes)
                got, out = s.run("2026-03-05 10:00:00", ["--bbs", "enigma:" + db], env=UTC)
                self.assertEqual(got, code, out)
                self.assertIn(line + b"\n", out)
                # Only the new default TOVIK.DAT: no screen, no saved history.
                self.assertFalse(s.exists("TOVIK.ASC"))
                self.assertEqual(Settings(s.read("TOVIK.DAT")).calls, [0] * 80)

    def test_a_locked_database_is_waited_for_and_read_when_the_bbs_lets_go(self):
        s = Scratch(self)
        board = self.board(s)
        board.logins(10)
        # The BBS's connection in exclusive locking mode keeps every reader out.
        board.system.execute("PRAGMA locking_mode = EXCLUSIVE")
        board.system.execute("BEGIN EXCLUSIVE")
        board.logins(11)
        proc = subprocess.Popen(faketime_command("2026-03-05 10:00:00", ["--bbs", "enigma:db"]),
                                cwd=s.path, env=dict(environment(), **UTC),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        try:
            self.wait_until_napping(proc)
            board.system.execute("COMMIT")
            board.system.execute("PRAGMA locking_mode = NORMAL")
            board.system.execute("SELECT count(*) FROM system_stat")  # lets go of the lock
            out, err = proc.communicate(timeout=RUN_TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, out + err)
        self.assertEqual(Settings(s.read("TOVIK.DAT")).calls[79], 11)

    def test_a_user_who_may_not_write_db_reads_it_while_the_bbs_runs_only(self):
        # The BBS's files are root's, mode 0644 in a 0755 directory; tovik runs as another
        # user in a directory of its own. While the BBS has its databases open their logs'
        # indexes (-shm) are there to read; once it has stopped SQLite would have to make them.
        accounts = Accounts(self)
        reader = accounts.user("rd")
        s = Scratch(self)
        os.chmod(s.path, 0o755)
        board = self.board(s)
        board.logins(42)
        board.post(3, stamp(datetime.date(2025, 1, 1), 12))
        os.chmod(board.dir, 0o755)
        for name in os.listdir(board.dir):
            os.chmod(os.path.join(board.dir, name), 0o644)
        own = s.file("tovik")
        os.mkdir(own)
        os.chown(own, reader[0], reader[1])
        args = ["-C", own, "--bbs", "enigma:" + board.dir]
        tovik = reachable_copy(self)
        code, out = s.run("2026-03-05 10:00:00", args, preexec_fn=as_user(reader), env=UTC,
                          program=tovik)
        self.assertEqual(code, 0, out)
        dat = Settings(s.read("tovik/TOVIK.DAT"))
        self.assertEqual((dat.calls[79], dat.messages[79]), (42, 3))

        board.close()  # the BBS stops: its logs are folded in and removed with their indexes
        self.assertFalse(os.path.exists(os.path.join(board.dir, "system.sqlite3-wal")))
        code, out = s.run("2026-03-06 10:00:00", args + ["FORCE"], preexec_fn=as_user(reader),
                          env=UTC, program=tovik)
        self.assertEqual(code, 5, out)
        self.assertIn(("*** Error 5 (access denied) opening %s\\system.sqlite3\n"
                       % board.dir).encode(), out)

    def wait_until_napping(self, proc):
        """Until tovik sleeps between its tries at the lock (nanosleep or clock_nanosleep)."""
        deadline = time.monotonic() + RUN_TIMEOUT
        naps = ("35 ", "230 ")
        while time.monotonic() < deadline:
            self.assertIsNone(proc.poll(), "tovik ended before it waited for the lock")
            try:
                with open("/proc/%d/syscall" % proc.pid) as f:
                    if f.read().startswith(naps):
                        return
            except OSError:
                pass
            time.sleep(0.001)
        self.fail("tovik never waited for the lock")


if __name__ == "__main__":
    skipping_main.main(verbosity=2)
