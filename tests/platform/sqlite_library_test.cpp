#include "platform/sqlite/sqlite_library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_accounts.h"

namespace tovik::test {
namespace {

// A database as a BBS leaves it, one table of three rows, written with the library itself;
// journal is its journal mode (WAL: the log and its index are folded in and gone once the
// writer closes).
void MakeDatabase(const std::string& path, const char* journal) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql = std::string("PRAGMA journal_mode = ") + journal +
                          "; CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Counts t's rows; the outcome of the first call that failed, or DONE with *rows set.
SqliteOutcome CountRows(SqliteConnection& db, int64_t* rows) {
  SqliteQuery query;
  SqliteOutcome outcome = query.Prepare(db, "SELECT count(*) FROM t");
  if (outcome != SqliteOutcome::OK) {
    return outcome;
  }
  outcome = query.Step();
  if (outcome != SqliteOutcome::ROW) {
    return outcome;
  }
  *rows = query.Int64(0);
  return query.Step();
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SqliteLibraryTest : public testing::Test {
 protected:
  SqliteLibraryTest() {
    std::string why;
    EXPECT_TRUE(LoadSqlite(&why)) << why;
    std::filesystem::create_directory(dir_.File("db"));
  }

  TempDir dir_;
  DosDirectory here_ = dir_.Handle();
};

// Puts a FIFO under a name after it was looked at, before it is opened: what another program
// can do in between.
class FifoSwap : public FileSteps {
 public:
  explicit FifoSwap(std::string path, std::string entry)
      : path_(std::move(path)), entry_(std::move(entry)) {}
  void BeforeOpen(const std::string& entry) override {
    if (entry == entry_ && !swapped_) {
      swapped_ = true;
      std::filesystem::remove(path_);
      EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
    }
  }
  bool swapped_ = false;

 private:
  std::string path_;
  std::string entry_;
};

TEST_F(SqliteLibraryTest, AFifoPutInPlaceBetweenTheLookAndTheOpenIsRefusedNotWaitedOn) {
  for (const char* side : {"-wal", "-shm"}) {
    SCOPED_TRACE(side);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(dir_.File(std::string("db/t.sqlite3") + suffix));
    }
    MakeDatabase(dir_.File("db/t.sqlite3"), "WAL");
    dir_.Write(std::string("db/t.sqlite3") + side, "");  // a plain file when looked at
    DosDirectory base;
    DosError err;
    ASSERT_TRUE(base.Open(here_, ".", LinkRule::READ, &err));
    FifoSwap swap(dir_.File(std::string("db/t.sqlite3") + side), std::string("t.sqlite3") + side);
    base.Watch(&swap);
    SqliteConnection db;
    SqliteOutcome outcome = SqliteOutcome::OK;
    ASSERT_TRUE(db.Open(base, "db\\t.sqlite3", &err, &outcome)) << db.ErrorMessage();
    int64_t rows = 0;
    EXPECT_NE(CountRows(db, &rows), SqliteOutcome::DONE);
    EXPECT_TRUE(swap.swapped_);
    EXPECT_EQ(db.Refused(), std::string("t.sqlite3") + side + " is a FIFO");
  }
}

TEST_F(SqliteLibraryTest, NamesThatAreMissingOrNoPlainFile) {
  std::filesystem::create_directory(dir_.File("db/t.sqlite3"));
  struct Case {
    const char* name;
    int code;
    std::string refused;
  };
  const Case cases[] = {
      {"nodir\\t.sqlite3", DOS_PATH_NOT_FOUND, ""},
      {"db\\none.sqlite3", DOS_FILE_NOT_FOUND, ""},
      {"db\\t.sqlite3", 0, "t.sqlite3 is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqliteConnection db;
    DosError err;
    SqliteOutcome outcome = SqliteOutcome::OK;
    EXPECT_FALSE(db.Open(here_, c.name, &err, &outcome));
    EXPECT_EQ(err.Code, c.code);
    EXPECT_EQ(db.Refused(), c.refused);
    EXPECT_FALSE(db.IsOpen());
  }
}

// Run as root, a database reached through another user's link is read only as far as that
// user could have read it, and SQLite makes its log and index beside it only as far as that
// user could have written there.
class SqliteLinksTest : public SqliteLibraryTest {
 protected:
  SqliteLinksTest() {
    if (!accounts_.Ready() || getuid() != 0) {
      return;
    }
    OpenToEveryone(dir_.path());
    EXPECT_TRUE(accounts_.AddUser("owner", {}, &owner_));
    EXPECT_TRUE(accounts_.AddUser("maker", {}, &maker_));
  }

  // The owner's directory of mode, holding a database of the journal mode; maker's link to it.
  void Board(const char* name, mode_t mode, const char* journal) {
    const std::string dir = dir_.File(name);
    std::filesystem::create_directory(dir);
    MakeDatabase(dir + "/t.sqlite3", journal);
    for (const std::string& file : Names(dir)) {
      ASSERT_EQ(chown((dir + "/" + file).c_str(), owner_.Uid, owner_.Gid), 0);
    }
    ASSERT_EQ(chown(dir.c_str(), owner_.Uid, owner_.Gid), 0);
    ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    const std::string link = dir_.File(std::string("to_") + name);
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), maker_.Uid, maker_.Gid), 0);
  }

  bool Skipped() const { return !accounts_.Ready() || getuid() != 0; }

  TestAccounts accounts_;
  TestUser owner_;
  TestUser maker_;
};

TEST_F(SqliteLinksTest, ALinkToWhatItsMakerCouldNotReadIsRefused) {
  if (Skipped()) {
    GTEST_SKIP() << "needs root and test accounts: " << accounts_.Reason();
  }
  Board("closed", 0700, "WAL");
  SqliteConnection db;
  DosError err;
  SqliteOutcome outcome = SqliteOutcome::OK;
  EXPECT_FALSE(db.Open(here_, "to_closed\\t.sqlite3", &err, &outcome));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  EXPECT_EQ(Names(dir_.File("closed")), std::vector<std::string>{"t.sqlite3"});
}

TEST_F(SqliteLinksTest, ThroughALinkItsMakerCouldReadButNotWriteNothingIsMade) {
  if (Skipped()) {
    GTEST_SKIP() << "needs root and test accounts: " << accounts_.Reason();
  }
  struct Case {
    const char* name;
    const char* journal;
    SqliteOutcome count;  // DONE: read
  };
  const Case cases[] = {
      // A rollback journal's database needs nothing beside it to be read.
      {"rollback", "DELETE", SqliteOutcome::DONE},
      // A stopped WAL board needs its index made, which nobody may do here.
      {"wal", "WAL", SqliteOutcome::CANNOT_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board(c.name, 0755, c.journal);
    SqliteConnection db;
    DosError err;
    SqliteOutcome outcome = SqliteOutcome::OK;
    ASSERT_TRUE(db.Open(here_, std::string("to_") + c.name + "\\t.sqlite3", &err, &outcome))
        << err.Code;
    int64_t rows = 0;
    EXPECT_EQ(CountRows(db, &rows), c.count);
    EXPECT_EQ(rows, c.count == SqliteOutcome::DONE ? 3 : 0);
    db.Close();
    EXPECT_EQ(Names(dir_.File(c.name)), std::vector<std::string>{"t.sqlite3"});
  }
  // The owner's own directory, not through the link: the index is made as ever.
  SqliteConnection db;
  DosError err;
  SqliteOutcome outcome = SqliteOutcome::OK;
  ASSERT_TRUE(db.Open(here_, "wal\\t.sqlite3", &err, &outcome));
  int64_t rows = 0;
  EXPECT_EQ(CountRows(db, &rows), SqliteOutcome::DONE);
  EXPECT_EQ(rows, 3);
}

}  // namespace
}  // namespace tovik::test
