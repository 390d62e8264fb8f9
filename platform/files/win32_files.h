#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files/dos_directory.h"
#include "platform/files/dos_files.h"

// What the Windows twins of the file layer share: held directories as the handles and paths
// they are, walks to an entry, Windows' numbers as DOS's.
namespace tovik {

// Makes and takes apart held directories for the Windows twins.
struct DosDirectoryAccess {
  // The handle of the process's current directory, which Windows holds itself: no handle of
  // ours, the empty path.
  static constexpr std::intptr_t ENTERED = -100;
  static HANDLE Handle(const DosDirectory& dir) { return reinterpret_cast<HANDLE>(dir.handle_); }
  // The path it was walked by, which stays its path while it is held; empty for the current
  // directory.
  static const std::wstring& Path(const DosDirectory& dir);
  // A held directory of the handle and path; owned: closed with it.
  static DosDirectory Make(HANDLE handle, bool owned, std::wstring path, std::string name,
                           FileSteps* steps);
  // The directories walked through to reach it, held with it from now on.
  static void HoldTo(DosDirectory* dir, std::vector<HANDLE> chain);
  static DosDirectory Lend(const DosDirectory& dir);
  static void SetSession(DosDirectory* dir, FileSession* session);
  // A lent directory made one of its own (a handle of its own).
  static bool Own(DosDirectory* dir);
};

namespace files {

inline HANDLE HandleOf(const HostHandle& handle) { return reinterpret_cast<HANDLE>(handle.Value); }

// Windows' number as DOS's, for a report.
int DosCodeOf(DWORD error);
// FailWithCode with the DOS number of a Windows error, by default the thread's last one.
bool Fail(DosError* err, const std::string& name, const char* operation,
          DWORD error = GetLastError());

// prefix\part; part alone for an empty prefix (the current directory).
std::wstring JoinPath(const std::wstring& prefix, const std::wstring& part);

// A walk's entry with what the Windows twins need besides: its full path as walked.
struct WalkedEntry {
  DosEntry Entry;
  std::wstring Path;
  DWORD Attributes = 0;
};

// WalkToEntry with the Windows details; err names dos_name with the operation given.
bool Walk(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
          const char* operation, WalkedEntry* walked, DosError* err);
// Whether an open handle is of the file the walk judged.
bool SameAsWalked(const WalkedEntry& walked, HANDLE opened);
// The identity of an open handle: its volume's serial number and its file index.
bool IdentityOf(HANDLE handle, uint64_t* device, uint64_t* inode);
// The identity of a held directory (the current one too).
bool DirectoryIdentity(const DosDirectory& dir, uint64_t* device, uint64_t* inode);
// Where a handle is, as a path: "\\?\" taken off a drive's path.
bool FinalPathOf(HANDLE handle, std::wstring* path);
// Whether the handle's file is owned by the user the program runs as.
bool OwnedByUser(HANDLE handle);

}  // namespace files
}  // namespace tovik
