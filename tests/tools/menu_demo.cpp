// A small menu program on the real terminal, for the pseudo-terminal test of the menu toolkit.
//
//   menu_demo [--report FILE]
//
// The bar holds About (a window that waits for a key, also shown at start), Edit (Name: a
// text prompt, Count: a number prompt, Pick: a list of 12 lines in a window of 4 rows) and
// Quit. A painter fills rows 3 to 23. Each procedure writes what it got to the report:
// "about", "name TEXT", "count N", "pick N", "quit", and "end" when RunMenus has returned.
// Without a terminal it prints why on stderr and ends with 2.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/menu/line_editor.h"
#include "config/menu/menu_bar.h"
#include "config/menu/window.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"
#include "tests/support/report_file.h"

namespace {

void ShowAbout(tovik::Console& console, const tovik::test::ReportFile& report) {
  using namespace tovik;
  const std::vector<std::string> lines = {" Menu demo", "", " press a key"};
  const WindowSpec window_spec{
      .Left = 25,
      .Top = 9,
      .Width = 24,
      .Height = 5,
      .FrameColor = 2,
      .LineColor = 7,
      .WindowBackground = 1,
      .LineCount = static_cast<int>(lines.size()),
      .Lines = &lines,
  };
  ScreenSave save;
  OpenWindow(console, window_spec, save);
  if (console.ReadKey() == 0) {
    console.ReadKey();
  }
  CloseWindow(console, save);
  report("about");
}

void EditName(const tovik::MenuScreen& menus, std::string& name,
              const tovik::test::ReportFile& report) {
  name = tovik::PromptText(menus.Editors(), "Name:", name, 10, 8, 12, 14, 4);
  report("name " + name);
}

void EditCount(const tovik::MenuScreen& menus, int32_t& count,
               const tovik::test::ReportFile& report) {
  count = tovik::PromptNumber(menus.Editors(), "Count:", count, 10, 8, 3, 14, 4);
  report("count " + std::to_string(count));
}

void PickLine(tovik::Console& console, const tovik::test::ReportFile& report) {
  using namespace tovik;
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) {
    lines.push_back("Entry " + std::to_string(i));
  }
  const WindowSpec window_spec{
      .Left = 40,
      .Top = 6,
      .Width = 14,
      .Height = 6,
      .FrameColor = 15,
      .LineColor = 7,
      .WindowBackground = 1,
      .HighlightColor = 0,
      .HighlightBackground = 7,
      .LineCount = static_cast<int>(lines.size()),
      .Lines = &lines,
  };
  report("pick " + std::to_string(ChooseFromList(console, window_spec).Chosen));
}

void Quit(tovik::MenuScreen& menus, const tovik::test::ReportFile& report) {
  menus.QuitRequested = true;
  report("quit");
}

void PaintRows(tovik::Console& console) {
  using namespace tovik;
  for (int y = 3; y <= 23; ++y) {
    console.GotoXY(1, y);
    console.WriteText(std::string(SCREEN_WIDTH, y % 2 ? '.' : ':'));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int report_fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--report") == 0) {
      report_fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
  }
  const tovik::test::ReportFile report(report_fd);
  std::string name = "Ann";
  int32_t count = 7;
  std::string why;
  if (!tovik::TerminalAvailable("menu_demo", &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  const std::unique_ptr<tovik::TerminalBackend> backend = tovik::MakeTerminalBackend("menu_demo");
  tovik::Console console(backend.get());
  tovik::MenuScreen menus(console);
  tovik::AddMenuCommand(menus, "About", "A window that waits for a key",
                        [&] { ShowAbout(console, report); });
  tovik::AddMenuItem(menus, "Edit", "Name", "Prompts and a list", "Edit the name",
                     [&] { EditName(menus, name, report); });
  tovik::AddMenuItem(menus, "Edit", "Count", "", "Edit the count",
                     [&] { EditCount(menus, count, report); });
  tovik::AddMenuItem(menus, "Edit", "Pick", "", "Pick an entry from a list",
                     [&] { PickLine(console, report); });
  tovik::AddMenuCommand(menus, "Quit", "Leave the demo", [&] { Quit(menus, report); });
  tovik::SetBackgroundPainter(menus, [&console] { PaintRows(console); });
  tovik::SetStatusRightText(menus, " menu demo");
  tovik::RunMenus(menus, {.PainterColor = 1,
                          .FrameColor = 7,
                          .MenuTextColor = 14,
                          .HotKeyColor = 15,
                          .HighlightBackground = 7,
                          .HighlightColor = 0});
  report("end");
  console.Present();
  backend->Shutdown();
  return 0;
}
