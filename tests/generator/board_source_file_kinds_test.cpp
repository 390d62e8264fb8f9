// FIFOs, devices and directories under the names of the package sources' files (POSIX: the
// Windows build's files cannot be FIFOs).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generator/sources/board_source.h"
#include "platform/base/dos_error.h"
#include "tests/support/bbs_files.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

constexpr DosDate MAR5{2026, 3, 5};

class BoardFileKindsTest : public testing::Test {
 protected:
  // kind: fifo, device (a link to one) or directory.
  static bool MakeOfKind(const std::string& path, const std::string& kind) {
    if (kind == "fifo") {
      return mkfifo(path.c_str(), 0644) == 0;
    }
    if (kind == "device") {
      // create_symlink throws when it fails, so the return is reached only after success; mkfifo
      // above and create_directory below report through their results.
      std::filesystem::create_symlink("/dev/zero", path);
      return true;
    }
    return std::filesystem::create_directory(path);
  }

  std::unique_ptr<BoardSource> Source(const char* package, const char* directory) {
    BoardChoice choice;
    choice.Package = package;
    choice.Directory = directory;
    return MakeBoardSource(run_, choice, record_);
  }

  TempDir dir_;
  SettingsRecord record_;
  // Takes its path from dir_, so dir_ must stay declared above it.
  TestRun run_{dir_.path()};
};

// A FIFO or a device under a board file's name could stall a read for ever; it is opened
// without blocking and refused unread. A directory cannot be opened as a file at all.
TEST_F(BoardFileKindsTest, SynchronetFilesThatAreNoPlainFilesEndTheRun) {
  struct Case {
    const char* name;
    const char* file;
    const char* kind;  // fifo, device, directory
    int code;
    std::string line;
  };
  // A FIFO or device ends the run as invalid data, with a bell in front of the line; a directory
  // fails at the open itself, with error 5 and no bell.
  const Case cases[] = {
      {"dsts.ini a FIFO", "dsts.ini", "fifo", DOS_INVALID_DATA,
       "\a*** Error: ctrl\\dsts.ini holds invalid data: no plain file"},
      {"dsts.ini a device", "dsts.ini", "device", DOS_INVALID_DATA,
       "\a*** Error: ctrl\\dsts.ini holds invalid data: no plain file"},
      {"dsts.ini a directory", "dsts.ini", "directory", DOS_ACCESS_DENIED,
       "*** Error 5 (access denied) opening ctrl\\dsts.ini"},
      {"csts.tab a FIFO", "csts.tab", "fifo", DOS_INVALID_DATA,
       "\a*** Error: ctrl\\csts.tab holds invalid data: no plain file"},
      {"csts.tab a directory", "csts.tab", "directory", DOS_ACCESS_DENIED,
       "*** Error 5 (access denied) opening ctrl\\csts.tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away the FIFO, link or directory that the case before left under these names.
    std::filesystem::remove_all(dir_.File("ctrl"));
    std::filesystem::create_directory(dir_.File("ctrl"));
    // Valid data is in place first, so in the csts.tab cases dsts.ini is not what ends the run.
    dir_.Write("ctrl/dsts.ini", SynchronetDailyText("Mar  5 2026", {4, 2}, {500, 90}));
    const std::string path = dir_.File(std::string("ctrl/") + c.file);
    // MakeOfKind needs the name to be free. For csts.tab there is nothing to remove, which remove
    // accepts without an error.
    std::filesystem::remove(path);
    ASSERT_TRUE(MakeOfKind(path, c.kind));
    // The source is made inside the lambda as well, so an exit counts from whichever of the three
    // calls first meets the file.
    const ExitRequest exit = ExpectExit([&] {
      const std::unique_ptr<BoardSource> source = Source("synchronet", "ctrl");
      source->ReadCalls();
      source->DailyHistory(MAR5);
    });
    EXPECT_EQ(exit.Code, c.code);
    // Comparing the whole list also rules out a second message.
    EXPECT_EQ(exit.Lines, std::vector<std::string>{c.line});
  }
}

TEST_F(BoardFileKindsTest, WwivFilesThatAreNoPlainFilesEndTheRun) {
  struct Case {
    const char* file;
    const char* kind;  // fifo, device, directory
    int code;
    std::string line;
  };
  const std::string data = "\a*** Error: wwiv\\data\\";
  const Case cases[] = {
      {"status.dat", "fifo", DOS_INVALID_DATA,
       data + "status.dat holds invalid data: no plain file"},
      {"status.dat", "directory", DOS_ACCESS_DENIED,
       "*** Error 5 (access denied) opening wwiv\\data\\status.dat"},
      {"user.lst", "fifo", DOS_INVALID_DATA, data + "user.lst holds invalid data: no plain file"},
      {"user.lst", "device", DOS_INVALID_DATA, data + "user.lst holds invalid data: no plain file"},
      {"zlog.dat", "fifo", DOS_INVALID_DATA, data + "zlog.dat holds invalid data: no plain file"},
      {"zlog.dat", "directory", DOS_ACCESS_DENIED,
       "*** Error 5 (access denied) opening wwiv\\data\\zlog.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.kind);
    // Removing just data is enough to start each case afresh; create_directories also makes the
    // missing parent the first time.
    std::filesystem::remove_all(dir_.File("wwiv/data"));
    std::filesystem::create_directories(dir_.File("wwiv/data"));
    // status.dat and user.lst are valid unless the case replaces one of them, so the run can get
    // as far as the odd file; zlog.dat exists only in the cases that make it.
    dir_.Write("wwiv/data/status.dat", WwivStatusBytes({.CallerNum = 900}));
    dir_.Write("wwiv/data/user.lst", WwivUsersBytes({4}));
    const std::string path = dir_.File(std::string("wwiv/data/") + c.file);
    std::filesystem::remove(path);
    ASSERT_TRUE(MakeOfKind(path, c.kind));
    // The three reads together must touch the odd file; which of them does so is left open.
    const ExitRequest exit = ExpectExit([&] {
      const std::unique_ptr<BoardSource> source = Source("wwiv", "wwiv");
      source->ReadCalls();
      source->ReadMessages();
      source->DailyHistory(MAR5);
    });
    EXPECT_EQ(exit.Code, c.code);
    EXPECT_EQ(exit.Lines, std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace tovik::test
