/*
 * Answers questions about DOS names by passing them to Windows, converted from code page 437 to
 * UTF-16 just before the system call. HostPath changes nothing here, so case and separators are
 * left to the file system. No result is kept, so an answer holds only for the moment of the call.
 */
#include <windows.h>

#include <string>

#include "platform/base/cp437.h"
#include "platform/files/dos_files.h"

// A DOS name is a native name on Windows: the file system looks it up.
namespace tovik {

namespace {

bool FileId(const std::string& dos_name, BY_HANDLE_FILE_INFORMATION* info) {
  // Asking for no access rights is enough to query the identity, even of a file that may not be
  // read. FILE_FLAG_BACKUP_SEMANTICS lets directories be opened too.
  const HANDLE handle = CreateFileW(Cp437ToWide(HostPath(dos_name)).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool ok = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return ok;
}

}  // namespace

std::string HostPath(const std::string& dos_name) { return dos_name; }

bool FileExists(const std::string& dos_name) {
  const DWORD attributes = GetFileAttributesW(Cp437ToWide(HostPath(dos_name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ChangeDirectory(const std::string& dos_name, DosError* err) {
  if (!SetCurrentDirectoryW(Cp437ToWide(HostPath(dos_name)).c_str())) {
    return FailWithCode(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  return true;
}

bool SameFile(const std::string& dos_name_a, const std::string& dos_name_b) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  // If either name cannot be opened the answer is false, even when both names are spelled alike.
  return FileId(dos_name_a, &a) && FileId(dos_name_b, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace tovik
