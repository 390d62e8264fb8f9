#pragma once

// What a batch program (tovik) sets up before it touches a file.
namespace tovik {

// Keeps the standard descriptors taken (a batch file or cron may start the program with
// standard output closed, and the files the run opens would then take its place), keeps a
// console that went away (a closed pipe) from ending the run half way, and makes the signals
// or console events that end the program remove the temporary files of replacements being
// written: the old files stay, and no half-written temporary file is left beside them.
void PrepareBatchProcess();

}  // namespace tovik
