#pragma once
#include <string>
#include <vector>

// DOS-style error numbers and the one way a program ends early.
//
// Every failing file operation yields a DosError whose Code comes from one table
// (DosErrorFromErrno). A failure that no caller handles ends the program through
// ExitWithReport: it formats the one-line report and throws ExitRequest, which only the two
// main functions catch; they write ExitRequest::Lines to the console and return Code.
namespace tovik {

inline constexpr int DOS_FILE_NOT_FOUND = 2;
inline constexpr int DOS_PATH_NOT_FOUND = 3;
inline constexpr int DOS_TOO_MANY_OPEN_FILES = 4;
inline constexpr int DOS_ACCESS_DENIED = 5;
inline constexpr int DOS_INVALID_HANDLE = 6;
inline constexpr int DOS_NOT_ENOUGH_MEMORY = 8;
inline constexpr int DOS_INVALID_ACCESS = 12;
inline constexpr int DOS_INVALID_DATA = 13;
inline constexpr int DOS_NOT_SAME_DEVICE = 17;
inline constexpr int DOS_WRITE_PROTECTED = 19;
inline constexpr int DOS_GENERAL_FAILURE = 31;
inline constexpr int DOS_SHARING_VIOLATION = 32;
inline constexpr int DOS_LOCK_VIOLATION = 33;
inline constexpr int DOS_FILE_EXISTS = 80;
inline constexpr int DOS_INVALID_PARAMETER = 87;  // a misused command-line option
inline constexpr int DOS_READ_PAST_END = 100;
inline constexpr int DOS_WRITE_FAILED = 101;

struct DosError {
  int Code = 0;           // 0: no error
  std::string File;       // the name as the program gave it (DOS form)
  std::string Operation;  // "open", "create", "read", "write", "close", "rename", ...
};

// The table from host errno values to DOS numbers (ENOSPC and EDQUOT are 101; EROFS is 5, as
// a read-only file). An errno the table does not know is DOS_GENERAL_FAILURE, never 0. The
// table is documented in README.md.
int DosErrorFromErrno(int host_errno);

// Fill *err (when not null) and return false, for one-line returns: FailWithErrno with the DOS
// number of errno, FailWithCode with the DOS number code.
bool FailWithErrno(DosError* err, const std::string& file, const char* operation);
bool FailWithCode(DosError* err, const std::string& file, const char* operation, int code);

// The one-line report of an unexpected file error, naming the number and the file:
// "*** Error 101 (write not completed) writing TOVIK.DAT".
std::string FormatErrorReport(const DosError& err);
// The same without the stars, for a sentence: "error 5 (access denied) opening TOVIK.LCK".
std::string DescribeError(const DosError& err);

// Thrown to end the program now; caught only in main.
struct ExitRequest {
  int Code = 0;
  std::vector<std::string> Lines;  // written to the console, each ending its line
};

[[noreturn]] void ExitWithReport(const DosError& err);
[[noreturn]] void ExitProgram(int code, std::vector<std::string> lines = {});

}  // namespace tovik
