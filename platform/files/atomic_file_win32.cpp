/*
 * Writes a file's new contents to a temporary beside it and then moves that over the target, so
 * the old file stays whole until the move. Create checks the target and opens the temporary, Write
 * fills it, and Place, behind both commits, flushes, closes and moves it in that order. An open
 * handle_ with an empty temporary_ means a device written to directly, with nothing to move.
 * Failures in Place once the handle is open, and the destructor, end in Abort, which deletes the
 * temporary.
 */
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/cp437.h"
#include "platform/base/signals.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/win32_files.h"

namespace tovik {

namespace {

using files::DirectoryOf;
using files::DosCodeOf;
using files::Fail;
using files::FailNotOpen;
using files::HandleOf;
using files::IsDirectory;
using files::WriteOnce;

// Whether another program holds the file open so that it cannot be replaced now.
bool HeldByAnother(const std::wstring& target) {
  // Replacing a file needs delete access to it, so the probe asks for just that; it meets a
  // sharing violation when a handle open elsewhere does not share deletion.
  const HANDLE probe = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The start of the names of a target's temporaries: its directory, ".", its name and ".";
// six letters or digits follow.
std::string TemporaryPrefix(const std::string& target) {
  // C:\DATA\USERS.DAT gives C:\DATA\.USERS.DAT. and a bare USERS.DAT gives .USERS.DAT. alone; the
  // colon is a separator too, so C:X gives C:.X. with the drive kept in front.
  const std::size_t cut = target.find_last_of("\\/:");
  return (cut == std::string::npos ? std::string() : target.substr(0, cut + 1)) + "." +
         target.substr(cut == std::string::npos ? 0 : cut + 1) + ".";
}

void RemoveStaleTemporariesOf(const std::string& target) {
  const std::string prefix = TemporaryPrefix(target);
  const std::size_t cut = prefix.find_last_of("\\/:");
  const std::string dir = cut == std::string::npos ? std::string() : prefix.substr(0, cut + 1);
  const std::wstring wide_prefix = Cp437ToWide(prefix.substr(dir.size()));
  WIN32_FIND_DATAW found;
  // The question marks can also match fewer than six characters, and short 8.3 names are searched
  // as well, so each hit is checked again in the loop.
  const HANDLE search = FindFirstFileW(Cp437ToWide(prefix + "??????").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const uint64_t now =
      static_cast<uint64_t>(now_time.dwHighDateTime) << 32 | now_time.dwLowDateTime;
  do {
    const std::wstring name = found.cFileName;
    const uint64_t written = static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                             found.ftLastWriteTime.dwLowDateTime;
    bool pattern = name.size() == wide_prefix.size() + 6 &&
                   name.compare(0, wide_prefix.size(), wide_prefix) == 0;
    for (std::size_t i = wide_prefix.size(); pattern && i < name.size(); ++i) {
      pattern = (name[i] >= L'0' && name[i] <= L'9') || (name[i] >= L'a' && name[i] <= L'z') ||
                (name[i] >= L'A' && name[i] <= L'Z');
    }
    // Times are in units of 100 nanoseconds, so the division gives whole seconds: an age of 600
    // stays, 601 goes. A file dated in the future is kept, as the unsigned difference would
    // otherwise wrap to a huge age.
    if (pattern && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && now > written &&
        (now - written) / 10000000u > static_cast<uint64_t>(STALE_TEMPORARY_SECONDS)) {
      DeleteFileW((Cp437ToWide(dir) + name).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& dos_name) {
  const std::string target = HostPath(dos_name);
  if (!target.empty() && target.back() != '\\' && target.back() != '/') {
    RemoveStaleTemporariesOf(target);
  }
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Create(const std::string& dos_name, DosError* err) {
  // An earlier unfinished replacement is dropped first; a temporary_ left from it would make Place
  // treat a device as a file to move.
  Abort();
  name_ = dos_name;
  target_ = HostPath(dos_name);
  if (target_.empty()) {
    return FailWithCode(err, dos_name, "create", DOS_FILE_NOT_FOUND);
  }
  const std::wstring target = Cp437ToWide(target_);
  const std::wstring dir = DirectoryOf(target);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A read-only file stays protected, as it would against an open for writing (which an
    // administrator, or Wine run as root, would otherwise be let through).
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      return FailWithCode(err, dos_name, "create", DOS_ACCESS_DENIED);
    }
    // Opening for writing, as DOS would to overwrite it: a read-only file (5) or one another
    // program holds (32) stays as it is. A device (NUL, a printer) is written to directly.
    const HANDLE probe =
        CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      return Fail(err, dos_name, "create");
    }
    if (GetFileType(probe) != FILE_TYPE_DISK) {
      handle_.Value = reinterpret_cast<std::intptr_t>(probe);
      return true;
    }
    // The probe does not share deletion, so it must be closed before HeldByAnother asks for delete
    // access, or this program's own handle would count as another's.
    CloseHandle(probe);
    if (HeldByAnother(target)) {
      return FailWithCode(err, dos_name, "create", DOS_SHARING_VIOLATION);
    }
  } else {
    // Saved at once, since the check of the directory may change the last error.
    const DWORD missing = GetLastError();
    if (!IsDirectory(dir)) {
      return FailWithCode(err, dos_name, "create", DOS_PATH_NOT_FOUND);
    }
    if (missing != ERROR_FILE_NOT_FOUND) {
      return Fail(err, dos_name, "create", missing);
    }
  }
  // The replacement takes the old file's attributes (archive, hidden, system), not its
  // read-only mark, which would refuse the rename.
  const DWORD keep =
      attributes == INVALID_FILE_ATTRIBUTES
          ? FILE_ATTRIBUTE_NORMAL
          : (attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  if (files::RemovingStaleTemporaries()) {
    RemoveStaleTemporariesOf(target_);
  }
  // Beside the target, under a name of the same bytes the target's name is made of.
  const std::string base = TemporaryPrefix(target_);
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The counter changes the salt between attempts within one clock tick, and the process id sets
    // programs apart.
    uint32_t salt = static_cast<uint32_t>(GetTickCount64()) * 2654435761u ^
                    GetCurrentProcessId() * 40503u ^ (counter++ << 20);
    std::string temporary = base;
    // Six base 36 digits, lowest first: a salt of 37 gives 110000.
    for (int i = 0; i < 6; ++i, salt /= 36) {
      temporary += "0123456789abcdefghijklmnopqrstuvwxyz"[salt % 36];
    }
    const std::wstring wide = Cp437ToWide(temporary);
    // CREATE_NEW refuses a name already taken instead of emptying that file, and the loop then
    // tries another. The share mode of 0 keeps others out until the handle is closed.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      keep == 0 ? FILE_ATTRIBUTE_NORMAL : keep, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        continue;
      }
      return Fail(err, dos_name, "create", error);
    }
    handle_.Value = reinterpret_cast<std::intptr_t>(handle);
    pending_slot_ = CreatePendingTemporary([&] {
      temporary_ = temporary;
      return temporary_;
    });
    return true;
  }
  return FailWithCode(err, dos_name, "create", DOS_FILE_EXISTS);
}

// Windows files carry no permission bits to take over: the copy gets what the folder gives.
bool AtomicFile::CreateCopyOf(const std::string& dos_name, const DosFile& /*source*/,
                              bool* source_refused, DosError* err) {
  if (source_refused != nullptr) {
    *source_refused = false;
  }
  return Create(dos_name, err);
}

bool AtomicFile::Write(const void* data, std::size_t count, DosError* err) {
  return WriteOnce(handle_, data, count, err, name_);
}

bool AtomicFile::Commit(bool sync, DosError* err) { return Place(sync, true, nullptr, err); }

bool AtomicFile::CommitNew(bool sync, bool* existed, DosError* err) {
  return Place(sync, false, existed, err);
}

bool AtomicFile::Place(bool sync, bool replace, bool* existed, DosError* err) {
  if (existed != nullptr) {
    *existed = false;
  }
  if (!handle_.IsOpen()) {
    return FailNotOpen(err, name_, "close");
  }
  const bool device = temporary_.empty();
  // Flushed while the handle is open, so the contents reach the disk before the target's name
  // leads to them. The error is recorded before Abort, whose calls may change the last error.
  if (sync && !device && !FlushFileBuffers(HandleOf(handle_))) {
    Fail(err, name_, "write");
    Abort();
    return false;
  }
  const HANDLE handle = HandleOf(handle_);
  // Emptied before the close, so that Abort after a failed close deletes the temporary without
  // closing the handle a second time.
  handle_ = HostHandle{};
  if (!CloseHandle(handle)) {
    FailWithCode(err, name_, "close", DOS_INVALID_HANDLE);
    Abort();
    return false;
  }
  if (device) {
    return true;
  }
  const std::wstring target = Cp437ToWide(target_);
  // Without the replace flag the move itself fails on an existing target, so CommitNew has no gap
  // between looking and placing. Write-through makes the call wait until the move is on disk, even
  // when sync is false.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(Cp437ToWide(temporary_).c_str(), target.c_str(), flags)) {
    const DWORD error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      *existed = true;
      Abort();
      return true;
    }
    // Windows says "access denied" for a target another program holds open.
    FailWithCode(err, name_, "rename",
                 HeldByAnother(target) ? DOS_SHARING_VIOLATION : DosCodeOf(error));
    Abort();
    return false;
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  return true;
}

// Does nothing on an idle object, so repeated calls are harmless. The handle is closed first
// because the temporary was opened without sharing, and Windows would refuse to delete it while it
// is open.
void AtomicFile::Abort() {
  if (handle_.IsOpen()) {
    CloseHandle(HandleOf(handle_));
    handle_ = HostHandle{};
  }
  if (!temporary_.empty()) {
    DeleteFileW(Cp437ToWide(temporary_).c_str());
    ReleasePendingTemporary(&pending_slot_);
    temporary_.clear();
  }
}

}  // namespace tovik
