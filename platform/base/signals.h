#pragma once
#include <functional>
#include <span>
#include <string>

// The signals (on Windows, the console's events) that end a program from outside, and the
// temporary files of replacements being written, which they must not leave behind.
namespace tovik {

// Every signal a program can catch that by default ends it, sent from outside (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM and the rest). The faults (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) are left to their defaults and sanitizers. Empty where the
// host has no signals.
std::span<const int> EndingSignals();

// Runs create, which makes a temporary file and gives back its host path (empty when it made
// none), and enters that path in the table of files the ending signals remove, with those
// signals held back in between: a signal sent meanwhile arrives once the file is entered.
// Gives back the entry for ReleasePendingTemporary, -1 when none was made (a path too long
// for the table is only left behind by a signal).
int CreatePendingTemporary(const std::function<std::string()>& create);
// The file is renamed or removed: nothing to remove any longer. Sets *entry to -1.
void ReleasePendingTemporary(int* entry);
// Removes the files of the table. Async-signal-safe: for a handler that ends the program,
// since no destructor runs then.
void RemovePendingTemporaries() noexcept;

// Makes every ending signal remove those files before it ends the program as it otherwise
// would; signals that are ignored stay ignored. For a program without handlers of its own;
// handlers installed later take their signals over.
void RemoveTemporariesOnSignals();

}  // namespace tovik
