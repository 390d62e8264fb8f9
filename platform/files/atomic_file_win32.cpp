// Replacements on Windows: the temporary made beside the target in the directory held since
// the target's name was walked and judged (held without FILE_SHARE_DELETE, so the path it was
// reached by stays its path), flushed with FlushFileBuffers and moved over the target with
// MoveFileExW.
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

using files::DosCodeOf;
using files::Fail;
using files::FailNotOpen;
using files::HandleOf;
using files::JoinPath;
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

std::wstring PathIn(const DosDirectory& dir, const std::string& entry) {
  return JoinPath(DosDirectoryAccess::Path(dir), Cp437ToWide(entry));
}

}  // namespace

bool AtomicFile::Open(const DosDirectory& base, const std::string& dos_name, const DosFile* source,
                      CopyRefusal* refused, DosError* err) {
  Abort();
  name_ = dos_name;
  files::WalkedEntry walked;
  if (!files::Walk(base, dos_name, LinkRule::WRITE, "create", &walked, err)) {
    return false;
  }
  if (walked.Entry.Name.empty() || walked.Entry.IsDirectory) {
    return FailWithCode(err, dos_name, "create", DOS_ACCESS_DENIED);
  }
  dir_ = std::move(walked.Entry.Directory);
  if (!DosDirectoryAccess::Own(&dir_) ||
      !files::DirectoryIdentity(dir_, &dir_id_.Device, &dir_id_.Inode)) {
    return Fail(err, dos_name, "create");
  }
  target_ = walked.Entry.Name;
  judged_ = {walked.Entry.Device, walked.Entry.Inode};
  // Replacing the destination would replace the source before it is read.
  FileStamp source_stamp;
  if (source != nullptr && walked.Entry.Exists && source->Stamp(&source_stamp, nullptr) &&
      source_stamp.Device == walked.Entry.Device && source_stamp.Inode == walked.Entry.Inode) {
    *refused = CopyRefusal::ONTO_ITSELF;
    return FailWithCode(err, source->Name(), "open", DOS_ACCESS_DENIED);
  }
  const std::wstring target = PathIn(dir_, target_);
  const DWORD attributes = walked.Entry.Exists ? walked.Attributes : INVALID_FILE_ATTRIBUTES;
  if (walked.Entry.Exists) {
    // A read-only file stays protected, as it would against an open for writing (which an
    // administrator, or Wine run as root, would otherwise be let through).
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return FailWithCode(err, dos_name, "create", DOS_ACCESS_DENIED);
    }
    // Opening for writing, as DOS would to overwrite it: a read-only file (5) or one another
    // program holds (32) stays as it is. A device (NUL, a printer) is written to directly.
    const HANDLE probe =
        CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      return Fail(err, dos_name, "create");
    }
    if (GetFileType(probe) != FILE_TYPE_DISK) {
      handle_.Value = reinterpret_cast<std::intptr_t>(probe);
      device_ = true;
      return true;
    }
    const bool same = files::SameAsWalked(walked, probe);
    CloseHandle(probe);
    if (!same) {
      return FailWithCode(err, dos_name, "create", DOS_ACCESS_DENIED);
    }
    if (HeldByAnother(target)) {
      return FailWithCode(err, dos_name, "create", DOS_SHARING_VIOLATION);
    }
  }
  // The replacement takes the old file's attributes (archive, hidden, system), not its
  // read-only mark, which would refuse the rename.
  const DWORD keep =
      attributes == INVALID_FILE_ATTRIBUTES
          ? FILE_ATTRIBUTE_NORMAL
          : (attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  if (files::FirstWriteIn(dir_.Session(), dir_id_.Device, dir_id_.Inode)) {
    RemoveStaleTemporaries(dir_);
  }
  if (FileSteps* steps = dir_.Steps()) {
    steps->BeforeOpen(target_);
  }
  // Beside the target, hidden, marked as ours.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint32_t salt = static_cast<uint32_t>(GetTickCount64()) * 2654435761u ^
                    GetCurrentProcessId() * 40503u ^ (counter++ << 20);
    std::string temporary = "." + target_ + TEMPORARY_MARK;
    for (int i = 0; i < 6; ++i, salt /= 36) {
      temporary += "0123456789abcdefghijklmnopqrstuvwxyz"[salt % 36];
    }
    const std::wstring wide = PathIn(dir_, temporary);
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
      std::string path;
      for (const wchar_t c : wide) {
        path += static_cast<char>(c < 256 ? c : '?');
      }
      return path;
    });
    return true;
  }
  return FailWithCode(err, dos_name, "create", DOS_FILE_EXISTS);
}

bool AtomicFile::Write(const void* data, std::size_t count, DosError* err) {
  return WriteOnce(handle_, data, count, err, name_, dir_.Steps());
}

void AtomicFile::StartWriteBack() {
  // Windows starts writing a file's data by itself; FlushFileBuffers in AwaitData waits for
  // it, after every file of the run has been written.
}

bool AtomicFile::AwaitData(DosError* err) {
  if (!FlushFileBuffers(HandleOf(handle_))) {
    Fail(err, name_, "write");
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::CloseTemporary(DosError* err) {
  const HANDLE handle = HandleOf(handle_);
  handle_ = HostHandle{};
  if (!CloseHandle(handle)) {
    FailWithCode(err, name_, "close", DOS_INVALID_HANDLE);
    Abort();
    return false;
  }
  return true;
}

bool AtomicFile::PutInPlace(Durability /*durability*/, DosError* err) {
  if (!CloseTemporary(err)) {
    return false;
  }
  const std::wstring target = PathIn(dir_, target_);
  if (!MoveFileExW(PathIn(dir_, temporary_).c_str(), target.c_str(),
                   MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING)) {
    // Windows says "access denied" for a target another program holds open.
    FailWithCode(err, name_, "rename",
                 HeldByAnother(target) ? DOS_SHARING_VIOLATION : DosCodeOf(GetLastError()));
    Abort();
    return false;
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  return true;
}

bool AtomicFile::PutNew(bool* existed, DosError* err) {
  if (!CloseTemporary(err)) {
    return false;
  }
  const std::wstring target = PathIn(dir_, target_);
  if (!MoveFileExW(PathIn(dir_, temporary_).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      *existed = true;
      Abort();
      return true;
    }
    FailWithCode(err, name_, "rename",
                 HeldByAnother(target) ? DOS_SHARING_VIOLATION : DosCodeOf(error));
    Abort();
    return false;
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  return true;
}

bool AtomicFile::SyncDirectory() {
  return true;  // MOVEFILE_WRITE_THROUGH: the move is on disk when it returns
}

bool AtomicFile::Place(Durability durability, Placement placement, bool* existed, DosError* err) {
  bool existed_here = false;
  bool* found = existed != nullptr ? existed : &existed_here;
  if (device_) {
    *found = true;
    return CloseTemporary(err);
  }
  if (durability == Durability::FLUSHED && !AwaitData(err)) {
    return false;
  }
  return placement == Placement::REPLACE ? PutInPlace(durability, err) : PutNew(found, err);
}

void AtomicFile::Abort() {
  if (handle_.IsOpen()) {
    CloseHandle(HandleOf(handle_));
    handle_ = HostHandle{};
  }
  device_ = false;
  if (!temporary_.empty()) {
    DeleteFileW(PathIn(dir_, temporary_).c_str());
  }
  ReleasePendingTemporary(&pending_slot_);
  temporary_.clear();
  dir_.Close();
}

}  // namespace tovik
