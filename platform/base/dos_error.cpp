/*
 * Carries a failure from the host's errno to the line the user sees. FailWithErrno translates
 * errno and stores it through FailWithCode; DescribeError later words the stored number, operation
 * and file with the tables here, and FormatErrorReport adds the stars. ExitWithReport puts that
 * line into an ExitRequest and throws it, so the program ends by unwinding, not from inside this
 * code.
 */
#include "platform/base/dos_error.h"

#include <cerrno>
#include <utility>

namespace tovik {

namespace {

// Several host errors share one DOS number, so the way back from a DOS number to an errno is not
// unique.
struct ErrnoRow {
  int HostErrno;
  int DosCode;
};

// The one table from host errors to DOS numbers. ENOENT is "file not found" here; the file
// layer turns it into "path not found" when a directory of the name is missing.
constexpr ErrnoRow ERRNO_TABLE[] = {
    {ENOENT, DOS_FILE_NOT_FOUND},       {ENOTDIR, DOS_PATH_NOT_FOUND},
    {ENAMETOOLONG, DOS_PATH_NOT_FOUND}, {ELOOP, DOS_PATH_NOT_FOUND},
    {EMFILE, DOS_TOO_MANY_OPEN_FILES},  {ENFILE, DOS_TOO_MANY_OPEN_FILES},
    {EACCES, DOS_ACCESS_DENIED},        {EPERM, DOS_ACCESS_DENIED},
    {EROFS, DOS_ACCESS_DENIED},         {EISDIR, DOS_ACCESS_DENIED},
    {ENOTEMPTY, DOS_ACCESS_DENIED},     {EBADF, DOS_INVALID_HANDLE},
    {ENOMEM, DOS_NOT_ENOUGH_MEMORY},    {EINVAL, DOS_INVALID_ACCESS},
    {EXDEV, DOS_NOT_SAME_DEVICE},       {EIO, DOS_GENERAL_FAILURE},
    {EBUSY, DOS_SHARING_VIOLATION},     {ETXTBSY, DOS_SHARING_VIOLATION},
    {EEXIST, DOS_FILE_EXISTS},          {ENOSPC, DOS_WRITE_FAILED},
    {EFBIG, DOS_WRITE_FAILED},
#ifdef EDQUOT  // a quota is a POSIX host's; the Windows C runtime has no such errno
    {EDQUOT, DOS_WRITE_FAILED},
#endif
};

// A number without a row is still reported, only without the words in parentheses.
struct MeaningRow {
  int DosCode;
  const char* Meaning;
};

constexpr MeaningRow MEANINGS[] = {
    {DOS_FILE_NOT_FOUND, "file not found"},           {DOS_PATH_NOT_FOUND, "path not found"},
    {DOS_TOO_MANY_OPEN_FILES, "too many open files"}, {DOS_ACCESS_DENIED, "access denied"},
    {DOS_INVALID_HANDLE, "invalid file handle"},      {DOS_NOT_ENOUGH_MEMORY, "not enough memory"},
    {DOS_INVALID_ACCESS, "invalid file access"},      {DOS_INVALID_DATA, "invalid data"},
    {DOS_NOT_SAME_DEVICE, "not the same device"},     {DOS_WRITE_PROTECTED, "disk write-protected"},
    {DOS_GENERAL_FAILURE, "general failure"},         {DOS_SHARING_VIOLATION, "sharing violation"},
    {DOS_LOCK_VIOLATION, "lock violation"},           {DOS_FILE_EXISTS, "file exists"},
    {DOS_INVALID_PARAMETER, "invalid parameter"},     {DOS_READ_PAST_END, "read past end of file"},
    {DOS_WRITE_FAILED, "write not completed"},
};

// Operation must match the text given to the Fail functions exactly; one without a row is printed
// as it was given.
struct OperationRow {
  const char* Operation;
  const char* Doing;
};

constexpr OperationRow OPERATIONS[] = {
    {"open", "opening"},    {"create", "creating"},     {"read", "reading"},
    {"write", "writing"},   {"close", "closing"},       {"rename", "replacing"},
    {"seek", "seeking in"}, {"size", "sizing"},         {"truncate", "truncating"},
    {"sync", "flushing"},   {"append", "appending to"}, {"delete", "deleting"},
    {"enter", "entering"},  {"lock", "locking"},
};

}  // namespace

int DosErrorFromErrno(int host_errno) {
  for (const ErrnoRow& row : ERRNO_TABLE) {
    if (row.HostErrno == host_errno) {
      return row.DosCode;
    }
  }
  // Anything the table does not know is still a failure, never 0.
  return DOS_GENERAL_FAILURE;
}

// Returns false even when err is null, so a caller that wants no details can still return the
// result directly. A null operation becomes an empty text, since a std::string must not be
// assigned a null pointer.
bool FailWithCode(DosError* err, const std::string& file, const char* operation, int code) {
  if (err != nullptr) {
    err->Code = code;
    err->File = file;
    err->Operation = operation != nullptr ? operation : "";
  }
  return false;
}

// errno must still be that of the failed call, so nothing that may change it can run in between.
bool FailWithErrno(DosError* err, const std::string& file, const char* operation) {
  return FailWithCode(err, file, operation, DosErrorFromErrno(errno));
}

// Cuts the small "e" off "error 101 ..." and puts "*** E" before it, giving "*** Error 101 ...".
// DescribeError must therefore go on starting with that word.
std::string FormatErrorReport(const DosError& err) {
  return "*** E" + DescribeError(err).substr(1);
}

std::string DescribeError(const DosError& err) {
  // An error that was never filled in has code 0; it is reported as 31, so that no report speaks
  // of error 0.
  const int code = err.Code != 0 ? err.Code : DOS_GENERAL_FAILURE;
  std::string line = "error " + std::to_string(code);
  for (const MeaningRow& row : MEANINGS) {
    if (row.DosCode == code) {
      line += " (";
      line += row.Meaning;
      line += ")";
      break;
    }
  }
  // Operation and file are each left out when empty, along with their blank, so the line has no
  // gaps.
  if (!err.Operation.empty()) {
    const char* doing = nullptr;
    for (const OperationRow& row : OPERATIONS) {
      if (err.Operation == row.Operation) {
        doing = row.Doing;
      }
    }
    line += " ";
    line += doing != nullptr ? doing : err.Operation.c_str();
  }
  if (!err.File.empty()) {
    line += " ";
    line += err.File;
  }
  return line;
}

// Makes the same change from 0 to 31 as the text does, so the exit code agrees with the printed
// number and a failure never ends with 0.
void ExitWithReport(const DosError& err) {
  const int code = err.Code != 0 ? err.Code : DOS_GENERAL_FAILURE;
  throw ExitRequest{code, {FormatErrorReport(err)}};
}

// Passes the code on unchanged, so 0 is allowed here and ends the program early without an error.
void ExitProgram(int code, std::vector<std::string> lines) {
  throw ExitRequest{code, std::move(lines)};
}

}  // namespace tovik
