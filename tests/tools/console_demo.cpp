// Drives the console on the real terminal for the pseudo-terminal tests.
//
//   console_demo [--report FILE]
//
// At the start it reports "video N", "bytes N" (bytes sent to the terminal so far, once the
// terminal is taken over) and "counts yes" or "counts no" (whether that count is available).
// Every key read is written to the report as "key C" or "key 0 S"; some keys also act, and
// after acting the demo presents and writes "bytes N" and "ready". Keys that act: w a series
// of drawing operations, f a full screen of colours and box characters, l one 14-cell line
// of a list in new colours, n nothing, c a clear screen, h/u/b hidden, underline and block
// cursor, d the cell array ("cells" and 25 rows of 80 "UUUU:AA" hex pairs: the shown Unicode
// character and the attribute), q quit. Without a terminal it prints why on stderr and ends
// with 2.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/cp437.h"
#include "platform/terminal/console.h"
#include "platform/terminal/curses_backend.h"
#include "tests/support/report_file.h"

namespace {

void DrawSeries(tovik::Console& console) {
  using namespace tovik;
  console.SetTextColor(7);
  console.SetBackground(0);
  console.ClearScreen();
  console.SetTextColor(14);
  console.SetBackground(1);
  console.GotoXY(70, 2);
  console.WriteText("wraps past column 80");
  console.SetTextColor(16 + 12);  // blinking light red
  console.SetBackground(0);
  console.GotoXY(1, 4);
  console.WriteText("blinking");
  std::string all;
  for (int c = 0; c < 256; ++c) {
    all.push_back(static_cast<char>(c));
  }
  console.SetTextColor(15);
  console.SetBackground(4);
  console.GotoXY(1, 6);
  console.WriteText(all);  // rows 6 to 9, every character
  console.SetWindow(41, 12, 60, 16);
  console.SetBackground(2);
  console.SetTextColor(0);
  console.ClearScreen();
  console.WriteText("window text that wraps and scrolls inside its own rectangle: 0123456789");
  console.GotoXY(1, 2);
  console.DeleteLine();
  console.GotoXY(1, 1);
  console.InsertLine();
  console.SetWindow(1, 1, 80, 25);
  console.WriteCell(80, 25, 0x3EDB);
  console.WriteCell(1, 25, 0x00B1);  // black on black
  console.WriteCell(2, 25, 0x6F02);
  console.WriteCell(3, 25, 0x08DB);  // dark grey on black: visible, unlike black on black
  console.GotoXY(10, 20);
  console.SetTextColor(3);
  console.SetBackground(0);
  console.WriteText("cursor here:");
}

void DrawFull(tovik::Console& console) {
  using namespace tovik;
  static const char BOX[] = "\xC4\xB3\xDA\xBF\xC0\xD9\xC5\xCD\xBA\xC9\xBB\xC8\xBC\xB0\xB1\xB2\xDB";
  for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
    for (int x = 1; x <= SCREEN_WIDTH; ++x) {
      const int run = (x - 1) / 10 + y;  // colours in runs of 10 cells
      const uint8_t attr = static_cast<uint8_t>(((run % 7) + 1) << 4 | (run * 5 % 16));
      const uint8_t ch =
          static_cast<uint8_t>(BOX[static_cast<std::size_t>(x + y) % (sizeof BOX - 1)]);
      console.WriteCell(x, y, static_cast<uint16_t>(attr << 8 | ch));
    }
  }
}

void DrawLine(tovik::Console& console, int step) {
  using namespace tovik;
  console.SetTextColor(step % 2 ? 15 : 0);
  console.SetBackground(step % 2 ? 1 : 7);
  console.GotoXY(30, 8);
  console.WriteText(" List item 14 ");
}

void DumpCells(const tovik::Console& console, const tovik::test::ReportFile& report) {
  report("cells");
  for (int y = 1; y <= tovik::SCREEN_HEIGHT; ++y) {
    std::string row;
    for (int x = 1; x <= tovik::SCREEN_WIDTH; ++x) {
      const uint16_t cell = console.ReadCell(x, y);
      char item[16];
      std::snprintf(item, sizeof item, "%s%04X:%02X", x > 1 ? " " : "",
                    static_cast<unsigned>(tovik::Cp437ToUnicode(static_cast<uint8_t>(cell & 0xFF))),
                    static_cast<unsigned>(cell >> 8));
      row += item;
    }
    report(row);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int report_fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--report") == 0) {
      report_fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
    }
  }
  const tovik::test::ReportFile report(report_fd);
  std::string why;
  if (!tovik::CursesBackend::TerminalAvailable("console_demo", &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  std::printf("before the screen\n");  // must stay readable after the program ends
  std::fflush(stdout);
  tovik::CursesBackend backend("console_demo");
  tovik::Console console(&backend);
  report("video " + std::to_string(console.VideoMode()));
  console.Present();  // takes the terminal over
  report("bytes " + std::to_string(backend.BytesSent()));
  report(std::string("counts ") + (backend.CountsBytes() ? "yes" : "no"));
  int line_step = 0;
  for (;;) {
    const int key = console.ReadKey();
    if (key == 0) {
      report("key 0 " + std::to_string(console.ReadKey()));
      continue;
    }
    report("key " + std::to_string(key));
    switch (key) {
      case 'w':
        DrawSeries(console);
        break;
      case 'f':
        DrawFull(console);
        break;
      case 'l':
        DrawLine(console, ++line_step);
        break;
      case 'c':
        console.ClearScreen();
        break;
      case 'h':
        console.SetCursorShape(0x20, 0);
        break;
      case 'u':
        console.SetCursorShape(6, 7);
        break;
      case 'b':
        console.SetCursorShape(3, 7);
        break;
      case 'd':
        DumpCells(console, report);
        break;
      case 'n':
        break;
      case 'q':
        backend.Shutdown();
        std::fprintf(stderr, "bytes sent %llu\n",
                     static_cast<unsigned long long>(backend.BytesSent()));
        return 0;
      default:
        continue;
    }
    console.Present();
    report("bytes " + std::to_string(backend.BytesSent()));
    report("ready");
  }
}
