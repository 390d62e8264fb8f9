#pragma once
#include <array>
#include <string>

// The curses backend's signal machinery (curses_backend.h): handlers that give the terminal
// back on every signal that ends the program, and on a suspension, taking it again on
// resumption; and the self-pipe through which they wake the key wait after a suspension or a
// new size. Their state is the one module global of the terminal: a signal handler can reach
// nothing else. Everything they send is prepared before they are armed, and inside a handler
// only write(2), tcsetattr and the flags are used, which are safe there.
namespace tovik {

// What the handlers send, from the terminal's description: to give the terminal back (reset
// the colours, show the cursor, leave the alternate screen), to take it again after a
// suspension, and to show each cursor shape (hidden, normal, block).
struct HandlerOutput {
  std::string Leave;
  std::string Enter;
  std::array<std::string, 3> Cursor;
};

// Keeps the terminal's modes as the user has them, to give it back in; RestoreUserModes puts
// them back.
void SaveUserModes();
void RestoreUserModes();

// The pipe the handlers wake the key wait through. False when it cannot be made (errno says
// why). WakeFd is its end for poll; DrainWake empties it.
bool OpenWakePipe();
void CloseWakePipe();
int WakeFd();
void DrainWake();

// Installs the handlers of suspension, resumption and a new size, and of every signal that ends
// a program from outside (EndingSignals), leaving those ignored at start ignored but for the
// ones a terminal sends (SIGINT, SIGTERM, SIGHUP). Before newterm, so that ncurses installs
// none of its own; with every signal blocked. RestoreSignalHandlers puts the earlier ones back.
void InstallTerminalHandlers();
void RestoreSignalHandlers();

// From ArmHandlers on, a signal gives the terminal back (and a suspension takes it again in the
// raw modes standard output has now, with output's bytes); the events are cleared. Disarmed,
// the handlers leave the terminal alone.
void ArmHandlers(const HandlerOutput& output);
void DisarmHandlers();

// The cursor shape the terminal shows (0 hidden, 1 normal, 2 block), which a resumption shows
// again.
void NoteCursorShape(int shape);
int NotedCursorShape();

// Whether the terminal got a new size, or the program was resumed, since the last ask.
bool TakeResized();
bool TakeResumed();

}  // namespace tovik
