#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "generator/run_context.h"
#include "platform/files/dos_files.h"

// Where a run's two totals come from: one module per BBS package behind BoardSource.
//
// A source gives the total of calls and the total of posted messages (the sum the intake adds
// MessageAdjust to), read in that order, and may hand over the board's own day-by-day counts
// for a history that is still empty. A source ends the program the way SYSINFO.BBS and
// USERS.BBS do: code 2 when the file of the calls cannot be opened, 3 for the file of the
// messages, each with a bell-led line naming the file; a file that is there but is not what
// it should be ends the run with DOS_INVALID_DATA (13) and a line naming the file and what
// is wrong with it (BoardFileInvalid). A source never writes the board's files.
namespace tovik {

// The counts of one day of the board's own history: what happened on Date.
struct DayCounts {
  DosDate Date;
  int32_t Calls = 0;
  int32_t Messages = 0;
};

struct MessagesReading {
  uint32_t Sum = 0;
  // False: the reading cannot be trusted this run (no user at all, or the file moved under
  // the reader); the message history is left as it is and Trouble goes to the log with "!".
  bool Counted = true;
  std::string Trouble;
};

class BoardSource {
 public:
  virtual ~BoardSource() = default;
  virtual int32_t ReadCalls() = 0;
  virtual MessagesReading ReadMessages() = 0;
  // Called when the message total came out lower than the last reading: a sum read while the
  // BBS rewrites its file looks like deleted users. Reads it again once the file has stood
  // still; a reading that is not Counted leaves the message history as it is. The default,
  // for totals that are one number in one file, takes first as it is.
  virtual MessagesReading RecheckMessages(const MessagesReading& first) { return first; }
  // The board's own daily counts up to today, any order, for an empty history. Called after
  // ReadCalls and ReadMessages. Days it does not know are simply not in the list.
  virtual std::vector<DayCounts> DailyHistory(const DosDate& today) {
    (void)today;
    return {};
  }
};

// Which source a run uses: --bbs PACKAGE:DIR, and the totals --calls and --messages give.
// The packages are the rows of one table in board_source.cpp, each a module of its own.
struct BoardChoice {
  std::string Package;  // "" (SYSINFO.BBS and USERS.BBS) or a package's name, as --bbs has it
  std::string Directory;
  std::optional<int32_t> Calls;
  std::optional<int32_t> Messages;
};

// Reads the option values into *choice; false (and *error set) for a value that is no
// PACKAGE:DIR of a known package, or no total from 0 to 2147483647. Each argument may be
// null when the option was not given.
bool ParseBoardChoice(const std::string* bbs, const std::string* calls, const std::string* messages,
                      BoardChoice* choice, std::string* error);

// The source of the choice; record gives UsersPath to the USERS.BBS source, which reads it
// only when it reads the files. Making a source opens no file; one this build cannot serve
// ends the program here.
std::unique_ptr<BoardSource> MakeBoardSource(const GeneratorContext& run, const BoardChoice& choice,
                                             const SettingsRecord& record);

// The packages' lines of --help: "  NAME:DIR  what DIR is", one per package.
std::string BoardPackagesHelp();

// Ends the run with DOS_INVALID_DATA and "\a*** Error: NAME holds invalid data: WHAT".
[[noreturn]] void BoardFileInvalid(const std::string& name, const std::string& what);
// Ends the run with code and "\a*** Error: NAME not found" (code 2 or 3).
[[noreturn]] void BoardFileMissing(int code, const std::string& name);
// Opens a board's file (named from board) for reading: true when it is a plain file; false when
// it is not there (2 or 3), with *missing_code set; a file that is no plain file ends the run
// with DOS_INVALID_DATA (BoardFileInvalid), any other failure with its error's number.
bool OpenBoardFile(const DosDirectory& board, const std::string& name, DosFile* file,
                   int* missing_code);

enum class SmallFile { READ, MISSING, NOT_PLAIN, TOO_LARGE };
// Reads a whole file of at most limit bytes, named from board. A name that is not there (2, 3) is
// MISSING; one that is no plain file (a FIFO, a device: opened without blocking, never read)
// NOT_PLAIN; a name that cannot be opened for another reason (a directory, a link refused: 5), or
// any other failure, ends the run with its error's number.
SmallFile ReadSmallFile(const DosDirectory& board, const std::string& name, std::size_t limit,
                        std::string* bytes);
// The last tail bytes of a file (all of it when shorter) and whether that is the whole file.
SmallFile ReadFileTail(const DosDirectory& board, const std::string& name, std::size_t tail,
                       std::string* bytes, bool* whole);

}  // namespace tovik
