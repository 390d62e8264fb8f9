/*
 * Ties a format's extension, condition, place and writer together in one table, tests that
 * condition for a run, and joins a job's directory and base name into the file's name.
 */
#include "generator/screens/screen_formats.h"

namespace tovik {

const ScreenFormat SCREEN_FORMATS[4] = {
    {"ASCII", ASCII_EXTENSION, WrittenBy::EVERY_RUN, WrittenWhere::WITH_ITS_GRAPH, nullptr,
     WriteAsciiScreen},
    {"ANSI", ANSI_EXTENSION, WrittenBy::EVERY_RUN, WrittenWhere::WITH_ITS_GRAPH, nullptr,
     WriteAnsiScreen},
    {"AVATAR", AVATAR_EXTENSION, WrittenBy::AVATAR_ENABLED, WrittenWhere::WITH_ITS_GRAPH, nullptr,
     WriteAvatarScreen},
    {"HTML", HTML_EXTENSION, WrittenBy::HTML_ASKED, WrittenWhere::AFTER_BOTH, "Web pages",
     WriteHtmlScreen},
};

bool WritesFormat(const ScreenFormat& format, const SettingsRecord& record, HtmlPages html) {
  switch (format.By) {
    case WrittenBy::EVERY_RUN:
      return true;
    case WrittenBy::AVATAR_ENABLED:
      return record.AvatarEnabled != 0;
    case WrittenBy::HTML_ASKED:
      return html == HtmlPages::ASKED;
  }
  // Reached only by a value outside the enumeration: such a format is not written.
  return false;
}

// The extension constants carry no dot and none is added here, so a dot before the extension has
// to come from the base name.
std::string ScreenFileName(const ScreenJob& job, const char* extension) {
  return JoinDosName(job.Directory, std::string(job.Job.Base) + extension, job.Join);
}

}  // namespace tovik
