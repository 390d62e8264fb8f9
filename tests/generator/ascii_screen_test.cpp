/*
 * Compares the plain-text screen byte for byte and, by looping over SCREEN_FORMATS, checks what
 * the writers of the screens have in common: file names, replacing an old file and the exits on
 * disk errors. The tests call Prepare to fill graph_ from record_, then hand both to a writer
 * through Job and read the result back from the output directory. A writer that fails asks for the
 * end of the program; ExpectExit catches that request and returns its code and lines.
 */
#include "generator/screens/ascii_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/graph_canvas.h"
#include "generator/screens/ansi_screen.h"
#include "generator/screens/avatar_screen.h"
#include "generator/screens/html_screen.h"
#include "generator/screens/screen_formats.h"
#include "platform/base/dos_error.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/fault_fs.h"
#include "tests/support/graph_screens.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

std::string Dashes(int count) { return std::string(static_cast<std::size_t>(count), '-'); }

// Three blanks under the numbers, the corner under the edge, then one character for each of the 75
// graph columns; no line end follows it.
const std::string BOTTOM = "   \xC0" + std::string(75, '\xC4');

class AsciiScreenTest : public ::testing::Test {
 protected:
  AsciiScreenTest() {
    ApplyDefaults(record_);
    record_.LastRunDate = {2026, 12, 22};
    record_.OutputPath = dir_.path() + "/";
  }

  void Prepare(int32_t today, int32_t goal, uint8_t days_mode = 0) {
    PrepareCallsGraph(graph_, record_, today, goal, days_mode);
  }

  static std::string Title() {
    return "Calls per day for Your BBS" + std::string(28, ' ') + "Last column is 12/22/2026";
  }

  // Reads OutputPath at the time of the call, so a test may change the path between writes.
  ScreenJob Job(const GraphJob& job = CALLS_GRAPH) const {
    return {board_, record_.OutputPath, job, graph_, record_};
  }
  // The format's file of the calls graph, from encoders that start afresh.
  void Write(const ScreenFormat& format) {
    // Colour state left from an earlier write could alter the bytes, and
    // EachWriterReplacesTheOldScreenWhole compares two writes of one graph.
    ScreenEncoders afresh;
    format.Write(Job(), afresh);
  }

  TempDir dir_;
  // Needs dir_ to be constructed, so it has to stay declared after it.
  DosDirectory board_ = dir_.Handle();
  SettingsRecord record_;
  GraphState graph_;
  ScreenEncoders encoders_;
};

TEST_F(AsciiScreenTest, AnEmptyGraphIsFormFeedTitleNumberedEdgesAndBottomLine) {
  Prepare(0, 0);
  WriteAsciiScreen(Job(), encoders_);
  std::string expected = "\x0C" + Title() + "\r\n\r\n";
  for (int number = 17; number >= 1; --number) {
    expected += (number < 10 ? "  " : " ") + std::to_string(number) + "\xB3\r\n";
  }
  expected += BOTTOM;
  EXPECT_EQ(dir_.Read("TOVIK.ASC"), expected);
}

TEST_F(AsciiScreenTest, RowsLoseTrailingBlanksButTheGoalRowKeepsItsDashes) {
  struct Case {
    const char* name;
    int32_t today;
    int32_t goal;
    uint8_t days_mode;
    std::vector<std::string> rows;  // rows 1 to 17
  };
  // The bar of day 25 comes after 24 days of 3 columns and its own leading blank: 24 x 3 + 1 = 73.
  const std::string bar25 = std::string(73, ' ') + "\xDB\xDB";
  // A day takes 3, 2 or 1 columns in modes 0, 1 and 2, so 37 days fill just 74 columns and their
  // goal row is one longer than the bars. The step between rows is the smallest that lets 17 rows
  // reach the highest value: 1000 needs 59, since 17 x 58 is 986 and 17 x 59 is 1003.
  const Case cases[] = {
      {"25 days, goal 35 crossed by a bar",
       40,
       35,
       0,
       {" 51\xB3", " 48\xB3", " 45\xB3", " 42\xB3" + bar25, " 39\xB3" + bar25,
        " 36\xB3--- Goal: 35 " + Dashes(60) + "\xDB\xDB", " 33\xB3" + bar25, " 30\xB3" + bar25,
        " 27\xB3" + bar25, " 24\xB3" + bar25, " 21\xB3" + bar25, " 18\xB3" + bar25,
        " 15\xB3" + bar25, " 12\xB3" + bar25, "  9\xB3" + bar25, "  6\xB3" + bar25,
        "  3\xB3" + bar25}},
      {"37 days: the goal row is 75 long and ends in a dash, the others 74",
       1,
       35,
       1,
       {" 51\xB3", " 48\xB3", " 45\xB3", " 42\xB3", " 39\xB3", " 36\xB3--- Goal: 35 " + Dashes(62),
        " 33\xB3", " 30\xB3", " 27\xB3", " 24\xB3", " 21\xB3", " 18\xB3", " 15\xB3", " 12\xB3",
        "  9\xB3", "  6\xB3", "  3\xB3" + std::string(72, ' ') + "\xDE\xDB"}},
      {"4-digit numbers make their lines one longer",
       1000,
       0,
       2,
       {"1003\xB3" + std::string(74, ' ') + "\xB1", "944\xB3" + std::string(74, ' ') + "\xB1",
        "885\xB3" + std::string(74, ' ') + "\xB1", "826\xB3" + std::string(74, ' ') + "\xB1",
        "767\xB3" + std::string(74, ' ') + "\xB1", "708\xB3" + std::string(74, ' ') + "\xB1",
        "649\xB3" + std::string(74, ' ') + "\xB1", "590\xB3" + std::string(74, ' ') + "\xB1",
        "531\xB3" + std::string(74, ' ') + "\xB1", "472\xB3" + std::string(74, ' ') + "\xB1",
        "413\xB3" + std::string(74, ' ') + "\xB1", "354\xB3" + std::string(74, ' ') + "\xB1",
        "295\xB3" + std::string(74, ' ') + "\xB1", "236\xB3" + std::string(74, ' ') + "\xB1",
        "177\xB3" + std::string(74, ' ') + "\xB1", "118\xB3" + std::string(74, ' ') + "\xB1",
        " 59\xB3" + std::string(74, ' ') + "\xB1"}},
      {"out-of-range day mode: numbers and edges only",
       40,
       35,
       3,
       {" 51\xB3", " 48\xB3", " 45\xB3", " 42\xB3", " 39\xB3", " 36\xB3", " 33\xB3", " 30\xB3",
        " 27\xB3", " 24\xB3", " 21\xB3", " 18\xB3", " 15\xB3", " 12\xB3", "  9\xB3", "  6\xB3",
        "  3\xB3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.today, c.goal, c.days_mode);
    WriteAsciiScreen(Job(), encoders_);
    std::string expected = "\x0C" + Title() + "\r\n\r\n";
    for (const std::string& row : c.rows) {
      expected += row + "\r\n";
    }
    expected += BOTTOM;
    EXPECT_EQ(dir_.Read("TOVIK.ASC"), expected);
  }
}

// What every format's writer shares (SCREEN_FORMATS): each goes through ScreenFile. The web
// page goes to a directory of its own in the run; here it shares OutputPath.
TEST_F(AsciiScreenTest, EachWriterReplacesTheOldScreenWhole) {
  Prepare(40, 35);
  for (const ScreenFormat& w : SCREEN_FORMATS) {
    SCOPED_TRACE(w.Name);
    const std::string name = std::string("TOVIK.") + w.Extension;
    Write(w);
    const std::string fresh = dir_.Read(name);
    // A part of the old file that a writer left in place would show as x.
    dir_.Write(name, std::string(20000, 'x'));
    Write(w);
    EXPECT_EQ(dir_.Read(name), fresh);
  }
  // The name is OutputPath + base + extension; a DOS-style path finds the directory too.
  std::string dos_path = dir_.path() + "\\";
  record_.OutputPath = dos_path;
  WriteAsciiScreen(Job(MESSAGES_GRAPH), encoders_);
  EXPECT_TRUE(dir_.Exists("TOVIM.ASC"));
  EXPECT_EQ(
      DirectoryEntries(dir_.path()),
      (std::vector<std::string>{"TOVIK.ANS", "TOVIK.ASC", "TOVIK.AVT", "TOVIK.HTM", "TOVIM.ASC"}));
}

// A long output directory must not cut the extension off: the three screens would then share
// one wrong name, each replacing the one before.
TEST_F(AsciiScreenTest, ALongOutputPathKeepsTheWholeScreenNames) {
  Prepare(40, 35);
  const std::string sub(79, 'D');
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File(sub)));
  record_.OutputPath = dir_.File(sub) + "/";
  for (const ScreenFormat& w : SCREEN_FORMATS) {
    Write(w);
  }
  EXPECT_EQ(DirectoryEntries(dir_.File(sub)),
            (std::vector<std::string>{"TOVIK.ANS", "TOVIK.ASC", "TOVIK.AVT", "TOVIK.HTM"}));
  // The literal is in two parts because the C of Calls would otherwise be read as another hex
  // digit of the escape. 14 is the form feed plus the 13 characters of the title's start.
  EXPECT_EQ(dir_.Read(sub + "/TOVIK.ASC").substr(0, 14),
            "\x0C"
            "Calls per day");
}

TEST_F(AsciiScreenTest, AMissingOutputDirectoryEndsTheProgramWithPathNotFound) {
  Prepare(40, 35);
  record_.OutputPath = dir_.path() + "/NOWHERE/";
  for (const ScreenFormat& w : SCREEN_FORMATS) {
    SCOPED_TRACE(w.Name);
    const ExitRequest exit = ExpectExit([&] { Write(w); });
    EXPECT_EQ(exit.Code, DOS_PATH_NOT_FOUND);
    ASSERT_EQ(exit.Lines.size(), 1u);
    // 3 is the DOS error number for a path not found; the test asks for the number and leaves the
    // wording open.
    EXPECT_NE(exit.Lines[0].find('3'), std::string::npos);
  }
  EXPECT_TRUE(DirectoryEntries(dir_.path()).empty());
}

TEST_F(AsciiScreenTest, AFullDiskLeavesTheOldScreenWholeAndNoTemporaryFile) {
  TmpfsMount disk(dir_.File("full"), 64 * 1024);
  // Mounting can fail on the machine at hand; the test is then skipped, not failed.
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  // The old screens must be there before the disk is filled, as afterwards there is no room to
  // write them.
  for (const ScreenFormat& w : SCREEN_FORMATS) {
    dir_.Write(std::string("full/TOVIK.") + w.Extension, "old screen");
  }
  ASSERT_TRUE(disk.Fill("filler"));
  record_.OutputPath = disk.path() + "/";
  Prepare(40, 35);
  for (const ScreenFormat& w : SCREEN_FORMATS) {
    SCOPED_TRACE(w.Name);
    EXPECT_EQ(ExpectExit([&] { Write(w); }).Code, DOS_WRITE_FAILED);
    EXPECT_EQ(dir_.Read(std::string("full/TOVIK.") + w.Extension), "old screen");
  }
  // A temporary file left behind would show up as one more name.
  EXPECT_EQ(
      DirectoryEntries(disk.path()),
      (std::vector<std::string>{"TOVIK.ANS", "TOVIK.ASC", "TOVIK.AVT", "TOVIK.HTM", "filler"}));
}

TEST_F(AsciiScreenTest, TheBytesComeFromTheGraphGiven) {
  Prepare(40, 35);
  WriteAsciiScreen(Job(), encoders_);
  const GraphState given = graph_;
  Prepare(0, 0);  // the fixture's graph now differs
  // The graph is the sole argument, so the title line comes from it too.
  EXPECT_EQ(AsciiScreenBytes(given), dir_.Read("TOVIK.ASC"));
  // Shows that the two graphs do give different bytes, without which the line above would prove
  // nothing.
  EXPECT_NE(AsciiScreenBytes(graph_), dir_.Read("TOVIK.ASC"));
}

}  // namespace
}  // namespace tovik::test
