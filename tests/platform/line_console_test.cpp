/*
 * Checks how a console turns colours and CP437 text into output. Captured strings stand in for the
 * terminal, plain and report outputs, so whole byte streams can be compared, and a pipe shows when
 * text really leaves the process.
 */
#include "platform/terminal/line_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tovik::test {
namespace {

TEST(LineConsole, ColorSequences) {
  struct Case {
    int color;
    const char* sgr;
  };
  // Red and blue trade places between the two numberings: 1 gives 34 and 4 gives 31. Adding 16
  // means blinking, so 28 is 16 + 12: bright red 91 followed by 5.
  const Case cases[] = {{0, "\x1b[0;30m"},  {1, "\x1b[0;34m"},    {4, "\x1b[0;31m"},
                        {6, "\x1b[0;33m"},  {7, "\x1b[0m"},       {8, "\x1b[0;90m"},
                        {9, "\x1b[0;94m"},  {10, "\x1b[0;92m"},   {14, "\x1b[0;93m"},
                        {15, "\x1b[0;97m"}, {28, "\x1b[0;91;5m"}, {23, "\x1b[0;37;5m"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(LineColorSequence(c.color), c.sgr);
  }
}

TEST(LineConsole, TerminalAndPlainOutput) {
  const std::string text = std::string("\a*** Error: ") + "\xdb\xb1" + "\x1b[2J" + "end";
  std::string terminal;
  LineConsole colored({.Output = LineOutput::TERMINAL, .Capture = &terminal});
  colored.ClearScreen();
  colored.SetColor(14);
  colored.Write(text);
  colored.End();
  colored.SetColor(14);  // no change, no sequence
  colored.SetColor(7);
  // Bytes 0xDB and 0xB1 become U+2588 and U+2592, and the text's own ESC becomes a visible arrow,
  // so its "[2J" cannot clear the screen. End supplies the newline.
  EXPECT_EQ(terminal, "\x1b[2J\x1b[H\x1b[0;93m\a*** Error: \u2588\u2592\u2190[2Jend\n\x1b[0m");

  std::string plain;
  LineConsole uncolored({.Output = LineOutput::PLAIN, .Capture = &plain});
  uncolored.ClearScreen();
  uncolored.SetColor(14);
  uncolored.Write(text);
  uncolored.End();
  uncolored.SetColor(7);
  // Plain output drops clears and colours, keeps high bytes raw and puts ? for ESC.
  EXPECT_EQ(plain, "\a*** Error: \xdb\xb1?[2Jend\n");
}

TEST(LineConsole, QuietShowsOnlyReportsOnTheirOwnOutput) {
  std::string shown;
  std::string reports;
  LineConsole quiet({.Output = LineOutput::TERMINAL,
                     .Capture = &shown,
                     .Quiet = true,
                     .ReportCapture = &reports});
  quiet.ClearScreen();
  quiet.SetColor(14);
  quiet.Write("Fetching latest data... ");
  quiet.Report("\a*** Error: SYSINFO.BBS not found");
  // An empty report adds nothing while quiet, but gives a blank line in the loud case below.
  quiet.Report("");
  quiet.SetColor(28);
  quiet.Report("  Oops! Couldn't open \x1b[2J\xdb");
  quiet.Finish();
  EXPECT_EQ(shown, "");
  EXPECT_EQ(reports, "\a*** Error: SYSINFO.BBS not found\n  Oops! Couldn't open ?[2J\xdb\n");

  // Not quiet, a report is a line of the console like any other.
  LineConsole loud({.Output = LineOutput::PLAIN, .Capture = &shown, .ReportCapture = &reports});
  loud.Write("Fetching latest data... ");
  loud.Report("\a*** Error: SYSINFO.BBS not found");
  loud.Report("");
  EXPECT_EQ(shown, "Fetching latest data... \a*** Error: SYSINFO.BBS not found\n\n");
  EXPECT_EQ(reports, "\a*** Error: SYSINFO.BBS not found\n  Oops! Couldn't open ?[2J\xdb\n");
}

TEST(LineConsole, TextIsWrittenAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    LineConsole console({.Fd = fds[1]});
    EXPECT_FALSE(console.IsTerminal());
    console.Write("Fetching latest data... ");
    char got[64] = {};
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);  // nothing written: fail, not hang
    const ssize_t n = read(fds[0], got, sizeof got);
    // A failed read returns -1, which must not be cast to a huge length.
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0),
              "Fetching latest data... ");
    EXPECT_TRUE(console.MidLine());
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tovik::test
