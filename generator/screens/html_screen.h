#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/graph_canvas.h"
#include "common/settings_record.h"

// The graph as a web page: one self-contained HTML5 document in UTF-8 that shows the cells of
// the ANSI screen (each code page 437 character as its Unicode glyph, in the VGA colours of
// its part, blinking parts blinking) and gives its daily figures as a table for readers that
// cannot see the picture. No script and nothing loaded from elsewhere: the page declares its
// own Content-Security-Policy, which allows its one style element by hash and nothing else.
namespace tovik {

inline constexpr std::size_t HTML_PAGE_MAX = 65536;
inline constexpr int HTML_SCREEN_LINES = 20;  // title, empty line, 17 rows, bottom line

// The page's style sheet, as it stands between <style> and </style>, and the hash by which
// the page's policy allows it ('sha256-' and the base64 of its SHA-256).
extern const std::string_view HTML_STYLE;
extern const std::string_view HTML_STYLE_HASH;

// The page of graph in the colours of record; figure_name heads the figures' column
// ("Calls"). A colour number above 31 leaves the colour before it in force, as the ANSI screen
// does. Its writer is WriteHtmlScreen (screen_formats.h), which puts it on the disk in one
// write.
std::string HtmlPageBytes(const GraphState& graph, const SettingsRecord& record,
                          std::string_view figure_name);

}  // namespace tovik
