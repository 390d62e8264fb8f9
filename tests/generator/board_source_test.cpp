/*
 * Checks how command-line options decide where a board's totals come from, and how those totals
 * and the board's own days reach the settings record. Options are parsed into a BoardChoice,
 * MakeBoardSource turns such a choice into a BoardSource, and TakeReading draws on a source to
 * update the record and the run's flags. The fixture's directory, record and run are shared by the
 * rows of a table, so a row has to clear what the one before it left behind. Slot n of a history
 * is index n - 1, with today's running total at index 79.
 */
#include "generator/sources/board_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator/command_line.h"
#include "generator/data_intake.h"
#include "generator/sources/enigma_source.h"
#include "platform/base/dos_error.h"
#include "tests/support/bbs_files.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace tovik::test {
namespace {

TEST(BoardChoiceTest, OptionsChooseTheSourceAndBadValuesAreMisuse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string package;
    std::string directory;
    // std::nullopt stands for an option that was not given, which differs from a total of 0:
    // --messages=0 has to parse as 0.
    std::optional<int32_t> calls;
    std::optional<int32_t> messages;
    // In a misuse row the other columns go unchecked, since only Error is looked at.
    bool misuse;
  };
  // The first colon alone parts the package from the directory, so ENIGMA:C:\ENIGMA\DB keeps its
  // drive letter. The package is folded to lower case while the directory keeps its letters as
  // typed. 2147483647 is the largest int32_t, and one more has to be refused, not wrapped to a
  // negative total.
  const Case cases[] = {
      {"nothing: the BBS files", {}, "", "", std::nullopt, std::nullopt, false},
      {"enigma", {"--bbs", "enigma:db"}, "enigma", "db", std::nullopt, std::nullopt, false},
      {"package in any case, absolute DOS directory",
       {"--bbs=ENIGMA:C:\\ENIGMA\\DB"},
       "enigma",
       "C:\\ENIGMA\\DB",
       std::nullopt,
       std::nullopt,
       false},
      {"both totals", {"--calls", "120", "--messages=0"}, "", "", 120, 0, false},
      {"the largest total", {"--calls", "2147483647"}, "", "", 2147483647, std::nullopt, false},
      {"messages alone", {"--messages", "7"}, "", "", std::nullopt, 7, false},
      {"no directory", {"--bbs", "enigma:"}, "", "", std::nullopt, std::nullopt, true},
      {"no package", {"--bbs", "db"}, "", "", std::nullopt, std::nullopt, true},
      {"unknown package", {"--bbs", "pcboard:x"}, "", "", std::nullopt, std::nullopt, true},
      {"negative", {"--calls", "-1"}, "", "", std::nullopt, std::nullopt, true},
      {"too large", {"--messages", "2147483648"}, "", "", std::nullopt, std::nullopt, true},
      {"not a number", {"--calls", "12a"}, "", "", std::nullopt, std::nullopt, true},
      {"empty", {"--messages="}, "", "", std::nullopt, std::nullopt, true},
      {"without its value", {"--calls"}, "", "", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeneratorOptions options = ParseGeneratorOptions(c.args);
    EXPECT_EQ(!options.Error.empty(), c.misuse) << options.Error;
    if (c.misuse) {
      continue;
    }
    EXPECT_EQ(options.Board.Package, c.package);
    EXPECT_EQ(options.Board.Directory, c.directory);
    EXPECT_EQ(options.Board.Calls, c.calls);
    EXPECT_EQ(options.Board.Messages, c.messages);
  }
}

// The packages --help lists are the ones --bbs takes and its misuse names, in one order.
TEST(BoardChoiceTest, HelpParseAndMisuseNameTheSamePackages) {
  const std::string usage = GeneratorUsage();
  const std::string heading = "The packages of --bbs:\n";
  const std::size_t at = usage.find(heading);
  ASSERT_NE(at, std::string::npos) << usage;
  std::vector<std::string> listed;
  std::size_t line = at + heading.size();
  // Each line from the heading to the end of the text is taken for a package, so the list has to
  // come last in the usage and close with a newline. In "  enigma:DIR  " the colon is at 8, and
  // the 8 - 2 = 6 characters after the indent are the name.
  while (line < usage.size()) {
    const std::size_t end = usage.find('\n', line);
    const std::string text = usage.substr(line, end - line);
    const std::size_t colon = text.find(":DIR  ");
    ASSERT_TRUE(text.starts_with("  ") && colon != std::string::npos) << text;
    listed.push_back(text.substr(2, colon - 2));
    line = end + 1;
  }
  // A build without SQLite offers no ENiGMA board, which it refuses.
  std::vector<std::string> packages = {"synchronet", "wwiv"};
  if (EnigmaBoardsReadable()) {
    packages.emplace_back("enigma");
  }
  EXPECT_EQ(listed, packages);
  std::string choices;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i]);
    const GeneratorOptions options = ParseGeneratorOptions({"--bbs", listed[i] + ":dir"});
    EXPECT_EQ(options.Error, "");
    EXPECT_EQ(options.Board.Package, listed[i]);
    // Three packages join to "synchronet:DIR, wwiv:DIR or enigma:DIR", two to "synchronet:DIR or
    // wwiv:DIR".
    choices += (i == 0 ? "" : i + 1 == listed.size() ? " or " : ", ") + listed[i] + ":DIR";
  }
  EXPECT_EQ(ParseGeneratorOptions({"--bbs", "pcboard:x"}).Error,
            "--bbs wants " + choices + ", not 'pcboard:x'");
}

class BoardSourceTest : public testing::Test {
 protected:
  BoardSourceTest() { ApplyDefaults(record_); }

  // dir_ has to be declared before run_, whose initialiser takes its path: members are built in
  // the order of their declaration.
  TempDir dir_;
  SettingsRecord record_;
  TestRun run_{dir_.path()};
};

TEST_F(BoardSourceTest, GivenTotalsReplaceTheFileTheyStandFor) {
  struct Case {
    const char* name;
    bool sysinfo;
    bool users;
    std::optional<int32_t> calls;
    std::optional<int32_t> messages;
    int code;  // RETURNED when the totals are read
    int32_t read_calls;
    uint32_t read_messages;
  };
  // SYSINFO.BBS says 50 calls, USERS.BBS 9 messages.
  const Case cases[] = {
      {"both given, no file read", false, false, 120, 33, RETURNED, 120, 33},
      {"calls given, USERS.BBS read", false, true, 120, std::nullopt, RETURNED, 120, 9},
      {"messages given, SYSINFO.BBS read", true, false, std::nullopt, 33, RETURNED, 50, 33},
      {"messages given, SYSINFO.BBS missing", false, false, std::nullopt, 33, 2, 0, 0},
      {"calls given, USERS.BBS missing", false, false, 120, std::nullopt, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row states which files exist, so those of the row before go first. Failing to remove an
    // absent file does not matter.
    std::remove(dir_.File("SYSINFO.BBS").c_str());
    std::remove(dir_.File("USERS.BBS").c_str());
    if (c.sysinfo) {
      dir_.Write("SYSINFO.BBS", SysinfoBytes(50));
    }
    if (c.users) {
      dir_.Write("USERS.BBS", UsersBytes({4, 5}));
    }
    BoardChoice choice;
    choice.Calls = c.calls;
    choice.Messages = c.messages;
    const std::unique_ptr<BoardSource> source = MakeBoardSource(run_, choice, record_);
    int32_t calls = 0;
    MessagesReading messages;
    // Both reads share one closure, so the code is that of the first read to fail. With messages
    // given and SYSINFO.BBS missing, ReadCalls ends the run with 2; with calls given and USERS.BBS
    // missing, ReadCalls returns and ReadMessages ends it with 3.
    const ExitRequest exit = ExitOf([&] {
      calls = source->ReadCalls();
      messages = source->ReadMessages();
    });
    EXPECT_EQ(exit.Code, c.code);
    if (c.code == RETURNED) {
      EXPECT_EQ(calls, c.read_calls);
      EXPECT_EQ(messages.Sum, c.read_messages);
      EXPECT_TRUE(messages.Counted);
    }
  }
}

// A board with 90 calls and 40 messages in all, and its own count of the last days.
class KeptHistory : public BoardSource {
 public:
  int32_t ReadCalls() override { return 90; }
  MessagesReading ReadMessages() override { return {40, true, ""}; }
  // The second entry is yesterday only while the run's clock stands at 5 March 2026, and the slots
  // expected in the next test rest on that.
  std::vector<DayCounts> DailyHistory(const DosDate& today) override {
    ++asked;
    return {{today, 3, 1}, {{2026, 3, 4}, 10, 5}};
  }
  // Shows whether DailyHistory was called at all, which the slots alone would not tell.
  int asked = 0;
};

TEST_F(BoardSourceTest, OnlyAnEmptyHistoryIsFilledFromTheBoardsOwn) {
  struct Case {
    const char* name;
    int32_t calls_slot_1;  // held in CallTotals slot 1 before the run; all else 0
    int32_t messages_slot_1;
    bool filled;
  };
  const Case cases[] = {
      {"a new TOVIK.DAT", 0, 0, true},
      {"calls already kept", 5, 0, false},
      {"messages already kept", 0, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyDefaults(record_);
    // One total in the oldest slot is enough to make the history a kept one. The run pushes that
    // slot out, as the 0 expected there below shows, so emptiness has to be judged on the slots as
    // they were before the shift.
    record_.CallTotals[0] = c.calls_slot_1;
    record_.MessageTotals[0] = c.messages_slot_1;
    KeptHistory source;
    RunFlags flags;
    TakeReading(run_, source, record_, flags);
    EXPECT_TRUE(flags.RunChanged);
    EXPECT_EQ(source.asked, c.filled ? 1 : 0);
    EXPECT_EQ(record_.CallTotals[79], 90);
    EXPECT_EQ(record_.MessageTotals[79], 40);
    // Each earlier slot is the later one less that later day's count: calls 90 - 3 = 87, then 87 -
    // 10 = 77; messages 40 - 1 = 39, then 39 - 5 = 34. Slots older than the listed days repeat the
    // last figure, hence 77 in slot 1.
    EXPECT_EQ(record_.CallTotals[78], c.filled ? 87 : 0);
    EXPECT_EQ(record_.CallTotals[77], c.filled ? 77 : 0);
    EXPECT_EQ(record_.MessageTotals[78], c.filled ? 39 : 0);
    EXPECT_EQ(record_.MessageTotals[77], c.filled ? 34 : 0);
    EXPECT_EQ(record_.CallTotals[0], c.filled ? 77 : 0);
  }
}

// Sources without days of their own, and days all out of reach, leave a new history as the
// BBS files always have: only slot 80 holds the totals.
TEST_F(BoardSourceTest, ANewHistoryWithoutTheBoardsOwnDaysKeepsItsZeros) {
  class Days : public KeptHistory {
   public:
    explicit Days(std::vector<DayCounts> days) : days_(std::move(days)) {}
    std::vector<DayCounts> DailyHistory(const DosDate&) override { return days_; }

   private:
    std::vector<DayCounts> days_;
  };
  struct Case {
    const char* name;
    std::vector<DayCounts> days;
  };
  // 6 March lies after the run's day, and 1 January 2025 is further back than the 79 days before
  // today that the slots can hold.
  const Case cases[] = {
      {"no days", {}},
      {"only days after today or long ago", {{{2026, 3, 6}, 5, 5}, {{2025, 1, 1}, 5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyDefaults(record_);
    Days source(c.days);
    RunFlags flags;
    TakeReading(run_, source, record_, flags);
    EXPECT_EQ(record_.CallTotals[79], 90);
    EXPECT_EQ(record_.MessageTotals[79], 40);
    for (std::size_t slot = 0; slot < 79; ++slot) {
      EXPECT_EQ(record_.CallTotals[slot], 0) << "slot " << slot + 1;
      EXPECT_EQ(record_.MessageTotals[slot], 0) << "slot " << slot + 1;
    }
  }
  // The BBS files' first run as ever.
  dir_.Write("SYSINFO.BBS", SysinfoBytes(50));
  dir_.Write("USERS.BBS", UsersBytes({4, 5}));
  ApplyDefaults(record_);
  RunFlags flags;
  // A BoardChoice left at its defaults picks the BBS files. The source is a temporary that lives
  // to the end of this statement, long enough for TakeReading.
  TakeReading(run_, *MakeBoardSource(run_, BoardChoice{}, record_), record_, flags);
  HistorySlots expected{};
  expected[79] = 50;
  EXPECT_EQ(record_.CallTotals, expected);
  // The same array serves for the messages, 4 + 5 posts, because slot 80 is the only one that is
  // not 0.
  expected[79] = 9;
  EXPECT_EQ(record_.MessageTotals, expected);
}

}  // namespace
}  // namespace tovik::test
