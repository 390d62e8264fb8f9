// The files layer on Windows: native names, Windows' own error numbers, replacement by a
// temporary file and a rename, and a file another program holds open.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/dos_files.h"
#include "platform/files/run_lock.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

// Takes the path by value, so the caller's string stays as it was. Just the separators change:
// "C:/t/Sub" becomes "C:\t\Sub".
std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

// Lists directories and dot files too, so a temporary file left behind shows up as an extra name.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted before tests compare them
  // with a literal list. The order is by byte value: "NEW.DAT" comes between "Deeper" and
  // "Users.BBS".
  std::sort(names.begin(), names.end());
  return names;
}

// An empty result can mean an empty file or a failure; code tells them apart, being 0 on success
// and otherwise the number from the open or the read that failed. A single read of up to 256 bytes
// is made, enough for the short files of these tests.
std::string ReadAll(const DosDirectory& base, const std::string& dos_name, int* code) {
  DosFile file;
  DosError err;
  *code = 0;
  if (!file.OpenRead(base, dos_name, &err)) {
    *code = err.Code;
    return "";
  }
  std::string bytes(256, '\0');
  std::size_t got = 0;
  if (!file.Read(bytes.data(), bytes.size(), &got, &err)) {
    *code = err.Code;
    return "";
  }
  // The buffer starts as 256 zero bytes; without this cut a five-byte "users" would compare
  // unequal because of the zeros behind it.
  bytes.resize(got);
  return bytes;
}

class WindowsFilesTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so held_ is already in hand when Sub, Deeper and
  // the two files are made. Tests below rely on these exact contents and spellings.
  WindowsFilesTest() {
    std::filesystem::create_directories(dir_.File("Sub/Deeper"));
    dir_.Write("Sub/Users.BBS", "users");
    dir_.Write("Sub/Deeper/file.txt", "deep");
  }
  // Declaration order matters: held_ is built from dir_, and here_ from held_ and files_.
  // Destruction runs the other way, so both directory objects are gone before the session and the
  // temporary directory.
  TempDir dir_;
  // The directory the tests name their files from, sharing a session as a run's board does.
  FileSession files_;
  DosDirectory held_ = dir_.Handle();
  DosDirectory here_ = held_.SharingWith(files_);
};

TEST_F(WindowsFilesTest, NamesAreNativeEitherSeparatorAnyCaseDriveLettersAreDrives) {
  const std::string root = dir_.path();  // "C:/users/..." under Wine: a drive letter
  // Guards the index below, and stops the test where the root has no drive letter for the cases to
  // build on.
  ASSERT_GE(root.size(), 2u);
  ASSERT_EQ(root[1], ':');
  const struct {
    std::string name;
    const char* contents;
  } cases[] = {
      {root + "/Sub/Users.BBS", "users"},
      {Backslashed(root) + "\\SUB\\USERS.BBS", "users"},
      {root + "\\sub/deeper\\FILE.TXT", "deep"},
      {root + "/Sub/./Deeper/../Users.bbs", "users"},
  };
  for (const auto& c : cases) {
    int code = 0;
    EXPECT_EQ(ReadAll(here_, c.name, &code), c.contents) << c.name;
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_TRUE(FileExists(here_, c.name)) << c.name;
  }
  // A full drive path comes back unchanged; the test makes no such directory.
  EXPECT_EQ(HostPath(here_, "C:\\BBS\\USERS.BBS"), "C:\\BBS\\USERS.BBS");
  EXPECT_TRUE(SameFile(here_, root + "/Sub/Users.BBS", Backslashed(root) + "\\sub\\users.bbs"));
  EXPECT_FALSE(SameFile(here_, root + "/Sub/Users.BBS", root + "/Sub/Deeper/file.txt"));
  EXPECT_FALSE(FileExists(here_, root + "/Sub"));  // a directory is no file
}

TEST_F(WindowsFilesTest, FailuresCarryWindowsNumbersWhichAreDosNumbers) {
  const std::string root = dir_.path();
  // Three ways to miss: the last name is absent, a directory on the way is absent, or the name is
  // itself a directory. Windows numbers them 2, 3 and 5.
  const struct {
    std::string name;
    int code;
  } cases[] = {
      {root + "/Sub/missing.bbs", DOS_FILE_NOT_FOUND},
      {root + "/NoSuchDir/USERS.BBS", DOS_PATH_NOT_FOUND},
      {root + "/Sub", DOS_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    int code = 0;
    ReadAll(here_, c.name, &code);
    EXPECT_EQ(code, c.code) << c.name;
    DosFile file;
    DosError err;
    // Appending needs an existing file: for missing.bbs it fails with the same number as reading
    // does, rather than making the file.
    EXPECT_FALSE(file.OpenAppend(here_, c.name, &err)) << c.name;
    EXPECT_EQ(err.Code, c.code) << c.name;
  }
  DosFile file;
  DosError err;
  EXPECT_FALSE(file.CreateNew(here_, root + "/Sub/Users.BBS", &err));
  EXPECT_EQ(err.Code, DOS_FILE_EXISTS);
  AtomicFile replacement;
  EXPECT_FALSE(replacement.Create(here_, root + "/NoSuchDir/TOVIK.DAT", &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  // A directory in the target's place is refused when the replacement starts, before there is
  // anything to write or commit.
  EXPECT_FALSE(replacement.Create(here_, root + "/Sub", &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  DosDirectory entered;
  EXPECT_FALSE(EnterDirectory(here_, root + "/NoSuchDir", &entered, &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
}

TEST_F(WindowsFilesTest, ReadOnlyFileIsNotReplaced) {
  const std::string name = dir_.File("Sub/Users.BBS");
  // Asserted, because without the attribute the refusal expected below would have no cause.
  ASSERT_TRUE(
      SetFileAttributesW(std::filesystem::path(name).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  AtomicFile replacement;
  DosError err;
  EXPECT_FALSE(replacement.Create(here_, name, &err));
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  // FILE_ATTRIBUTE_NORMAL clears the read-only mark, which could otherwise get in the way of
  // deleting the file. The checks above are EXPECTs, so this line is reached even when they fail.
  SetFileAttributesW(std::filesystem::path(name).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "users");
  // The refused replacement object is still alive here, so the failed Create itself must have left
  // no temporary file.
  EXPECT_EQ(Entries(dir_.File("Sub")), (std::vector<std::string>{"Deeper", "Users.BBS"}));
}

TEST_F(WindowsFilesTest, ReplacementShowsOnlyAtCommitAndLeavesNoTemporaryFile) {
  const std::string name = Backslashed(dir_.File("sub/users.bbs"));
  // The abandoned pass goes first: it must leave "users" in place, which the committing pass then
  // expects to find as the old contents.
  for (const bool commit : {false, true}) {
    {
      // Lives in its own block so that its destructor has run before the checks below. In the pass
      // without a commit, that is what must take the temporary file away.
      AtomicFile replacement;
      DosError err;
      ASSERT_TRUE(replacement.Create(here_, name, &err)) << err.Code;
      ASSERT_TRUE(replacement.Write("new contents", 12, &err));
      EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "users");  // the old file, until the rename
      if (commit) {
        ASSERT_TRUE(replacement.Commit(Durability::FLUSHED, &err)) << err.Code;
      }
    }
    EXPECT_EQ(dir_.Read("Sub/Users.BBS"), commit ? "new contents" : "users");
    // The name keeps its spelling on disk; nothing else is left beside it.
    EXPECT_EQ(Entries(dir_.File("Sub")), (std::vector<std::string>{"Deeper", "Users.BBS"}));
  }
  bool existed = false;
  AtomicFile fresh;
  DosError err;
  ASSERT_TRUE(fresh.Create(here_, dir_.File("Sub/NEW.DAT"), &err));
  ASSERT_TRUE(fresh.Write("x", 1, &err));
  // The name is free, so the conditional commit goes through and existed reports false.
  ASSERT_TRUE(fresh.Commit(Durability::UNFLUSHED, Placement::ONLY_IF_ABSENT, &existed, &err));
  EXPECT_FALSE(existed);
  EXPECT_EQ(dir_.Read("Sub/NEW.DAT"), "x");
}

TEST_F(WindowsFilesTest, AppendedLinesGoToTheEnd) {
  const std::string name = dir_.File("Sub/Deeper/file.txt");
  DosFile log;
  DosError err;
  ASSERT_TRUE(log.OpenAppend(here_, name, &err));
  ASSERT_TRUE(log.Seek(0, &err));  // a position does not matter to a file opened at its end
  ASSERT_TRUE(log.WriteWhole("+line\r\n", 7, &err));
  ASSERT_TRUE(log.Close(&err));
  EXPECT_EQ(dir_.Read("Sub/Deeper/file.txt"), "deep+line\r\n");
}

TEST_F(WindowsFilesTest, TheLogsEndIsReadAndCutThroughTheHandleItIsAppendedThrough) {
  const std::string name = dir_.File("Sub/LOG.TXT");
  dir_.Write("Sub/LOG.TXT", std::string("log\r\n\x1a"));
  DosFile log;
  DosError err;
  ASSERT_TRUE(log.OpenAppend(here_, name, &err));
  // The file is "log", CR, LF and the DOS end-of-file mark 0x1A, six bytes, so seen becomes 6 and
  // the mark sits at offset 5.
  uint64_t seen = 0;
  ASSERT_TRUE(log.Size(&seen, &err));
  // For reading, the position does count, unlike for writes through the same handle, which go to
  // the end.
  ASSERT_TRUE(log.Seek(seen - 1, &err));
  char mark = 0;
  std::size_t got = 0;
  ASSERT_TRUE(log.Read(&mark, 1, &got, &err)) << err.Code;
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(mark, '\x1a');
  bool cut = false;
  // Arguments are the new length and the length the caller believes the file has. Here they are 5
  // and 7 while the file has 6 bytes, so the call succeeds but cuts nothing.
  ASSERT_TRUE(log.TruncateUnlessGrown(seen - 1, seen + 1, &cut, &err));
  EXPECT_FALSE(cut);  // not the length seen: left as it is
  // With 5 and 6 the length matches and the mark is cut off. The next write then lands at offset
  // 5, directly after the first line, and not behind the mark.
  ASSERT_TRUE(log.TruncateUnlessGrown(seen - 1, seen, &cut, &err));
  EXPECT_TRUE(cut);
  ASSERT_TRUE(log.WriteWhole("ours\r\n", 6, &err));
  ASSERT_TRUE(log.Close(&err));
  EXPECT_EQ(dir_.Read("Sub/LOG.TXT"), "log\r\nours\r\n");
}

TEST_F(WindowsFilesTest, StaleTemporariesGoWhileARunHoldsTheBoardOnlyOursOnceOld) {
  // The first two names have the shape of a temporary: a dot, the target's name, ".tvk-" and six
  // characters. One of them belongs to another target, and must go as well. Each of the others
  // differs in one respect that must save it: its age, its missing mark or being a directory.
  const std::string stale = dir_.File("Sub/.Users.BBS.tvk-ab12cd");
  const std::string other_name = dir_.File("Sub/.OTHER.DAT.tvk-zz99zz");
  const std::string fresh = dir_.File("Sub/.Users.BBS.tvk-ef34gh");
  const std::string unmarked = dir_.File("Sub/.Users.BBS.ab12cd");
  const std::string backup = dir_.File("Sub/.TOVIK.DAT.backup");
  const std::string directory = dir_.File("Sub/.Users.BBS.tvk-dir123");
  for (const std::string& path : {stale, other_name, fresh, unmarked, backup}) {
    // Write takes a path relative to the root, so the root and one separator are cut off: with
    // root "C:/t", "C:/t/Sub/a" gives "Sub/a".
    dir_.Write(path.substr(dir_.path().size() + 1), "left");
  }
  std::filesystem::create_directory(directory);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
  // File times count units of 100 ns, ten million to a second, so an hour is 36,000,000,000. That
  // does not fit in 32 bits, hence the ull and the arithmetic on QuadPart.
  ticks.QuadPart -= 3600ull * 10000000u;
  const FILETIME hour_ago{ticks.LowPart, ticks.HighPart};
  // fresh is left out and keeps its current time, which makes age the one difference between it
  // and stale.
  for (const std::string& path : {stale, other_name, unmarked, backup, directory}) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, needed for the last
    // path. The right to write attributes is enough for SetFileTime.
    const HANDLE file = CreateFileW(std::filesystem::path(path).wstring().c_str(),
                                    FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    // Sets the last-write time alone; the null pointers leave the creation and access times as
    // they are.
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &hour_ago)) << path;
    CloseHandle(file);
  }
  const std::string name = Backslashed(dir_.File("Sub/Users.BBS"));
  // A failed ASSERT returns from this lambda, not from the test, so the checks after the call
  // still run.
  auto replace = [&] {
    AtomicFile replacement;
    DosError err;
    ASSERT_TRUE(replacement.Create(here_, name, &err));
    ASSERT_TRUE(replacement.Commit(Durability::UNFLUSHED, &err));
  };
  // Outside a run the same replacement sweeps nothing, old or not.
  replace();
  EXPECT_TRUE(std::filesystem::exists(stale));
  {
    // Opened on files_, the session here_ shares, so replacements named through here_ count as
    // part of this run.
    RunWrites run(files_);
    replace();
  }
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(other_name));
  for (const std::string& path : {fresh, unmarked, backup, directory}) {
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
}

// The files a run makes durable are put in place together at its end, but every step of the
// run sees what it wrote before.
TEST_F(WindowsFilesTest, RunWritesPutsItsFilesInPlaceTogether) {
  const std::string users = dir_.File("Sub/Users.BBS");
  const std::string fresh = dir_.File("Sub/NEW.DAT");
  auto replace = [this](const std::string& name, const std::string& bytes) {
    AtomicFile replacement;
    DosError err;
    ASSERT_TRUE(replacement.Create(here_, name, &err));
    ASSERT_TRUE(replacement.Write(bytes.data(), bytes.size(), &err));
    // During a run, success here does not yet mean the file is in place, as the direct looks at
    // the disk below show.
    ASSERT_TRUE(replacement.Commit(Durability::FLUSHED, &err));
  };
  {
    RunWrites run(files_);
    replace(users, "first");
    replace(fresh, "new");
    // dir_ looks at the disk without going through the session, so it still sees the state from
    // before the run.
    EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "users");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    int code = 0;
    EXPECT_EQ(ReadAll(here_, Backslashed(dir_.File("SUB/new.dat")), &code), "new");
    // Reading NEW.DAT through here_ has put the waiting files in place, including Users.BBS, which
    // was not the one read.
    EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "first");
    // A replacement after that point waits again, and reaches the disk when the run's block ends.
    replace(users, "second");
  }
  EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "second");
  EXPECT_EQ(Entries(dir_.File("Sub")),
            (std::vector<std::string>{"Deeper", "NEW.DAT", "Users.BBS"}));
}

// A directory held once it was walked stays the directory the run goes on from: no one can
// move it away while it is held (and should it move all the same, what is named through it
// must never be found in what took its old name).
TEST_F(WindowsFilesTest, AHeldDirectoryStaysTheOneReached) {
  DosDirectory held;
  DosError err;
  // Opened on its own and not through here_, so it shares no session with the fixture.
  ASSERT_TRUE(held.Open(DosDirectory::Entered(), dir_.File("Sub\\Deeper"), LinkRule::WRITE, &err))
      << err.Code;
  const std::wstring deeper = std::filesystem::path(dir_.File("Sub/Deeper")).wstring();
  const std::wstring elsewhere = std::filesystem::path(dir_.File("Sub/Elsewhere")).wstring();
  EXPECT_FALSE(MoveFileExW(deeper.c_str(), elsewhere.c_str(), 0));
  EXPECT_FALSE(MoveFileExW(std::filesystem::path(dir_.File("Sub")).wstring().c_str(),
                           std::filesystem::path(dir_.File("Moved")).wstring().c_str(), 0))
      << "a directory on the way to it";
  if (MoveFileExW(deeper.c_str(), elsewhere.c_str(), 0)) {
    std::filesystem::create_directory(dir_.File("Sub/Deeper"));
    dir_.Write("Sub/Deeper/file.txt", "impostor");
  }
  DosFile file;
  // A bare name, looked up in the held directory rather than by a full path, and in another case
  // than on disk.
  ASSERT_TRUE(file.OpenRead(held, "FILE.TXT", &err)) << err.Code;
  char bytes[16] = {};
  std::size_t got = 0;
  ASSERT_TRUE(file.Read(bytes, sizeof bytes, &got, &err));
  EXPECT_EQ(std::string(bytes, got), "deep");
  file.Close(nullptr);
  AtomicFile replacement;
  ASSERT_TRUE(replacement.Create(held, "NEW.TXT", &err)) << err.Code;
  // Nothing was written, so this makes an empty NEW.TXT; where it appears is what counts below.
  ASSERT_TRUE(replacement.Commit(Durability::FLUSHED, &err)) << err.Code;
  held.Close();
  // Judged from the disk. Normally false: the directory stayed, so NEW.TXT is in Sub/Deeper and
  // file.txt still reads "deep".
  const bool moved = std::filesystem::exists(dir_.File("Sub/Elsewhere"));
  EXPECT_TRUE(
      std::filesystem::exists(dir_.File(moved ? "Sub/Elsewhere/NEW.TXT" : "Sub/Deeper/NEW.TXT")));
  EXPECT_EQ(dir_.Read("Sub/Deeper/file.txt"), moved ? "impostor" : "deep");
  EXPECT_FALSE(moved && std::filesystem::exists(dir_.File("Sub/Deeper/NEW.TXT")));
}

// Another program holds the file open (reading, sharing reads only) from before the
// replacement starts, or from between its start and its commit.
class HeldFile {
 public:
  // Starts a helper program with the file to hold, the path of a marker file and a pipe as its
  // standard input. The marker's appearance means the file is held. On failure started_ stays or
  // becomes false, so callers must check Holding() before relying on the hold.
  HeldFile(const std::string& file, const std::string& ready) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    if (!CreatePipe(&read_end, &write_end_, &inherit, 0)) {
      return;
    }
    // Both ends were created inheritable, but the helper may get just the read end. With its own
    // copy of the write end, its input would not end when the destructor closes ours, and the wait
    // there would hang.
    SetHandleInformation(write_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::filesystem::path helper =
        std::filesystem::path(TOVIK_HOLD_FILE_EXE).make_preferred();
    // Each path is quoted so that a space in it does not split the argument.
    std::wstring command = L"\"" + helper.wstring() + L"\" \"" +
                           std::filesystem::path(file).make_preferred().wstring() + L"\" \"" +
                           std::filesystem::path(ready).make_preferred().wstring() + L"\"";
    // CreateProcessW may write to the command line, so it gets the string's own buffer. Inheriting
    // handles must be on, or the pipe would not reach the helper.
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    CloseHandle(read_end);
    // Waits for the helper to say it holds the file, or to end without doing so.
    while (started_ && !std::filesystem::exists(ready)) {
      // A timeout of 0 just asks whether the process has ended; without this check a helper that
      // fails early would leave the loop waiting for a marker that does not come.
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) {
        started_ = false;
      }
      Sleep(5);
    }
  }
  ~HeldFile() {
    // Closing the pipe is the signal to let go, so it must come before the wait. Once the wait
    // returns the helper has ended and its hold on the file with it.
    CloseHandle(write_end_);
    if (started_) {
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }
  bool Holding() const { return started_; }

 private:
  HANDLE write_end_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST_F(WindowsFilesTest, FileHeldOpenByAnotherProgramIsSharingViolationAndStays) {
  for (const bool held_before_create : {true, false}) {
    SCOPED_TRACE(held_before_create ? "held before the replacement" : "held before the commit");
    const std::string name = dir_.File("Sub/Users.BBS");
    // Each pass has its own marker name, so an old marker cannot be taken for the new helper's. It
    // lies outside Sub and stays out of the listing below.
    const std::string ready = dir_.File(held_before_create ? "ready1" : "ready2");
    AtomicFile replacement;
    DosError err;
    if (held_before_create) {
      HeldFile held(name, ready);
      ASSERT_TRUE(held.Holding());
      // With the file already held, the refusal comes at the start, before any contents are
      // written.
      EXPECT_FALSE(replacement.Create(here_, name, &err));
      EXPECT_EQ(err.Code, DOS_SHARING_VIOLATION);
    } else {
      ASSERT_TRUE(replacement.Create(here_, name, &err));
      ASSERT_TRUE(replacement.Write("new", 3, &err));
      // Starts after Create and Write have succeeded, so the rename is what meets the open file.
      HeldFile held(name, ready);
      ASSERT_TRUE(held.Holding());
      EXPECT_FALSE(replacement.Commit(Durability::FLUSHED, &err));
      EXPECT_EQ(err.Code, DOS_SHARING_VIOLATION);
    }
    EXPECT_EQ(dir_.Read("Sub/Users.BBS"), "users");
    std::filesystem::remove(ready);
    // replacement is declared outside the branches and still exists here, so the failed Commit
    // must itself have removed the temporary file.
    EXPECT_EQ(Entries(dir_.File("Sub")), (std::vector<std::string>{"Deeper", "Users.BBS"}));
  }
}

// Another holder is another thread here: the lock is taken once per program, and a program's
// second take of its own lock is not what it guards against. dos_name is absolute.
int AcquireElsewhere(const std::string& dos_name) {
  // Stays -1 if the thread sets nothing, which matches no expected result. Reading it after join()
  // needs no further locking.
  int code = -1;
  std::thread other([&] {
    RunLock lock;
    DosError err;
    code = lock.Acquire(DosDirectory::Entered(), dos_name, 0, &err) ? 0 : err.Code;
  });
  other.join();
  return code;
}

TEST_F(WindowsFilesTest, RunLockIsOneHolderPerDirectoryWhateverTheSpelling) {
  RunLock first;
  DosError err;
  ASSERT_TRUE(first.Acquire(here_, dir_.File("Sub/TOVIK.DAT"), 0, &err));
  EXPECT_TRUE(first.Held());
  // Other case and other separators, yet the same directory, so the second holder is turned away.
  EXPECT_EQ(AcquireElsewhere(Backslashed(dir_.File("SUB/tovik.dat"))), DOS_LOCK_VIOLATION);
  // The same file name in another directory is a separate lock, free while the first is held.
  EXPECT_EQ(AcquireElsewhere(dir_.File("Sub/Deeper/TOVIK.DAT")), 0);
  first.Release();
  EXPECT_EQ(AcquireElsewhere(dir_.File("Sub/TOVIK.DAT")), 0);
  // The lock is on TOVIK.LCK beside it, made once and left in place, empty.
  EXPECT_EQ(dir_.Read("Sub/TOVIK.LCK"), "");
  EXPECT_EQ(first.Problem(), "");
}

// The lock fails closed: a board directory that is missing, or a TOVIK.LCK that is no file
// to lock, is the error, and nothing is made.
TEST_F(WindowsFilesTest, RunLockWithoutALockFileIsAnError) {
  RunLock lock;
  DosError err;
  EXPECT_FALSE(lock.Acquire(here_, Backslashed(dir_.File("Missing/TOVIK.DAT")), 0, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  // A directory now sits where the lock file belongs, so it cannot be opened as a file.
  std::filesystem::create_directory(dir_.File("Sub/TOVIK.LCK"));
  EXPECT_FALSE(lock.Acquire(here_, Backslashed(dir_.File("Sub/TOVIK.DAT")), 0, &err));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(err.Code, DOS_ACCESS_DENIED);
  // The report names TOVIK.LCK, the file that failed to open, and not the TOVIK.DAT the caller
  // passed. It keeps the backslashes of the name given.
  EXPECT_EQ(FormatErrorReport(err),
            "*** Error 5 (access denied) opening " + Backslashed(dir_.File("Sub/TOVIK.LCK")));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("Sub/TOVIK.LCK")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("Sub/TOVIK.DAT")));
}

}  // namespace
}  // namespace tovik::test
