/*
 * Checks the table of screen formats and the naming of the files made from it. The first test
 * walks SCREEN_FORMATS as a run would, asking WritesFormat about each entry with a settings record
 * and the web page option, then checks where in the run each format belongs. The second builds
 * file names with ScreenFileName under both ways of joining a directory to a name.
 */
#include "generator/screens/screen_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

TEST(ScreenFormats, WhatARunWritesFollowsTheRecordAndTheOptions) {
  struct Case {
    uint8_t avatar_enabled;
    HtmlPages html;
    std::vector<std::string> written;
  };
  // Any value of AvatarEnabled other than 0 turns AVATAR on, which is why 7 is tried beside 1. The
  // web pages depend on the option alone.
  const Case cases[] = {
      {0, HtmlPages::NOT_ASKED, {"ASCII", "ANSI"}},
      {1, HtmlPages::NOT_ASKED, {"ASCII", "ANSI", "AVATAR"}},
      {0, HtmlPages::ASKED, {"ASCII", "ANSI", "HTML"}},
      {7, HtmlPages::ASKED, {"ASCII", "ANSI", "AVATAR", "HTML"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.avatar_enabled) + (c.html == HtmlPages::ASKED ? " html" : ""));
    SettingsRecord record;
    ApplyDefaults(record);
    record.AvatarEnabled = c.avatar_enabled;
    std::vector<std::string> written;
    for (const ScreenFormat& format : SCREEN_FORMATS) {
      if (WritesFormat(format, record, c.html)) {
        written.emplace_back(format.Name);
      }
    }
    // Comparing vectors also fixes the order of the table: ASCII, ANSI, AVATAR, HTML.
    EXPECT_EQ(written, c.written);
  }
  // The screens go with their graph; the web page after both, under its own heading.
  for (const ScreenFormat& format : SCREEN_FORMATS) {
    SCOPED_TRACE(format.Name);
    const bool page = std::string(format.Name) == "HTML";
    EXPECT_EQ(format.Where, page ? WrittenWhere::AFTER_BOTH : WrittenWhere::WITH_ITS_GRAPH);
    EXPECT_EQ(format.Heading != nullptr, page);
  }
}

// Every file's name is its directory and its base name and extension joined as DOS joins them.
TEST(ScreenFormats, AFileIsNamedInItsDirectoryAsADosName) {
  struct Case {
    const char* dir;
    const char* name;
  };
  // A backslash is added only where the directory does not already end in a backslash, a slash or
  // a colon: "WWW" gets one, "C:" must not, since C:\TOVIK.HTM would be another directory.
  const Case cases[] = {
      {"", "TOVIK.HTM"},           {"WWW", "WWW\\TOVIK.HTM"},
      {"WWW\\", "WWW\\TOVIK.HTM"}, {"/srv/www/", "/srv/www/TOVIK.HTM"},
      {"C:", "C:TOVIK.HTM"},       {"C:\\BBS\\WEB", "C:\\BBS\\WEB\\TOVIK.HTM"},
  };
  TempDir dir;
  const DosDirectory board = dir.Handle();
  GraphState graph;
  SettingsRecord record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string directory = c.dir;
    EXPECT_EQ(ScreenFileName(
                  {board, directory, CALLS_GRAPH, graph, record, DirectoryJoin::WITH_SEPARATOR},
                  HTML_EXTENSION),
              c.name);
  }
  // OutputPath as stored.
  for (const char* stored : {"SCREENS\\", "SCREENS"}) {
    const std::string screens = stored;
    // Without WITH_SEPARATOR the path is a plain prefix, so "SCREENS" gives SCREENSTOVIM.ANS.
    EXPECT_EQ(ScreenFileName({board, screens, MESSAGES_GRAPH, graph, record}, ANSI_EXTENSION),
              screens + "TOVIM.ANS");
  }
}

}  // namespace
}  // namespace tovik::test
