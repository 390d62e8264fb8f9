#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/win32_files.h"

// The replacements' temporaries on Windows: the clean-up of those a run killed on the way left
// behind.
namespace tovik {

namespace {

using files::JoinPath;

uint64_t Ticks(const FILETIME& time) {
  return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Whether the named entry of the directory is a temporary we may remove: a plain file of this
// user with no other name, unwritten for long enough that no run is writing it now.
bool IsStaleTemporary(const std::wstring& path, uint64_t now) {
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool stale =
      GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
      info.nNumberOfLinks == 1 && GetFileType(file) == FILE_TYPE_DISK && files::OwnedByUser(file) &&
      now > Ticks(info.ftLastWriteTime) &&
      (now - Ticks(info.ftLastWriteTime)) / 10000000u >
          static_cast<uint64_t>(STALE_TEMPORARY_SECONDS);
  CloseHandle(file);
  return stale;
}

}  // namespace

void RemoveStaleTemporaries(const DosDirectory& dir) {
  if (!dir.IsOpen()) {
    return;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(JoinPath(DosDirectoryAccess::Path(dir), L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const uint64_t now = Ticks(now_time);
  do {
    const std::wstring name = found.cFileName;
    // Our marks and suffixes are ASCII; what comes before them need not be.
    std::string narrow;
    for (const wchar_t c : name) {
      narrow += c < 128 ? static_cast<char>(c) : '?';
    }
    const bool ours = IsTemporaryName(narrow);
    const std::wstring path = JoinPath(DosDirectoryAccess::Path(dir), name);
    if (ours && IsStaleTemporary(path, now)) {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace tovik
