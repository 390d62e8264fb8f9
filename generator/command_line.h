#pragma once
#include <string>
#include <vector>

#include "common/command_line.h"
#include "generator/show_graph.h"
#include "generator/sources/board_source.h"

// tovik's command line: the batch words (FORCE forces; every other word, "-force" and any
// other unknown option included, is ignored, so that a board's batch files run unchanged) and
// the options below; --show alone reads its words. An option is one member here and one row in
// command_line.cpp's table.
namespace tovik {

struct GeneratorOptions : CommandLine {
  bool Quiet = false;                     // only error reports, on standard error
  bool History = false;                   // print both histories as CSV and change nothing
  bool Show = false;                      // draw the graphs on the terminal and change nothing
  ShownGraphs Shown = ShownGraphs::BOTH;  // --show's word: calls, messages, or none for both
  bool Html = false;                      // also write the graphs as web pages, into HtmlDir
  std::string HtmlDir;                    // a DOS directory name; empty: the current directory
  // Where the totals come from: --bbs PACKAGE:DIR, --calls N, --messages N (as written, and
  // read into Board; a bad value is the Error).
  bool BbsGiven = false;
  bool CallsGiven = false;
  bool MessagesGiven = false;
  std::string Bbs;
  std::string Calls;
  std::string Messages;
  BoardChoice Board;
};

GeneratorOptions ParseGeneratorOptions(const std::vector<std::string>& args);

// The text of --help.
std::string GeneratorUsage();

}  // namespace tovik
