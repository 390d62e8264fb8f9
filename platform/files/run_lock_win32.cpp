// The run lock on Windows: a named mutex for the guarded file's directory. Windows locks byte
// ranges of files, not directories, and a lock file is what the BBS directory should not get;
// a mutex, like the POSIX lock, dies with its process, and an abandoned one is simply taken.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/cp437.h"
#include "platform/files/dos_files.h"
#include "platform/files/run_lock.h"

namespace tovik {

namespace {

// The wait is counted in naps rather than read from a clock, as on POSIX hosts.
constexpr DWORD NAP_MILLISECONDS = 20;
constexpr unsigned NAPS_PER_SECOND = 50;

// The directory's identity (volume and file index), the same for every spelling of its name.
bool DirectoryId(const std::wstring& dir, std::wstring* id) {
  const HANDLE handle =
      CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) {
    return false;
  }
  wchar_t text[64];
  std::swprintf(text, 64, L"%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                info.nFileIndexLow);
  *id = text;
  return true;
}

std::wstring DirectoryOf(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  std::string dir;
  if (cut == std::string::npos) {
    dir = name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) + "." : ".";
  } else {
    dir = name.substr(0, cut + 1);
  }
  std::wstring wide;
  for (const char c : dir) {
    const auto byte = static_cast<uint8_t>(c);
    wide += byte < 128 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(Cp437ToUnicode(byte));
  }
  return wide;
}

}  // namespace

RunLock::~RunLock() { Release(); }

bool RunLock::Acquire(const std::string& dos_name, unsigned wait_seconds, DosError* err) {
  Release();
  std::wstring id;
  if (!DirectoryId(DirectoryOf(HostPath(dos_name)), &id)) {
    return true;  // a directory we cannot open: its files are handled (and reported) as ever
  }
  // Every session's programs meet in the global namespace; where this one may not make
  // objects there, the session's own is what is left.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\tovik-run-" + id).c_str());
  if (mutex == nullptr) {
    mutex = CreateMutexW(nullptr, FALSE, (L"Local\\tovik-run-" + id).c_str());
  }
  if (mutex == nullptr) {
    return true;  // no lock to be had: as a file system without locks on POSIX hosts
  }
  const unsigned long naps = static_cast<unsigned long>(wait_seconds) * NAPS_PER_SECOND;
  for (unsigned long nap = 0;; ++nap) {
    const DWORD got = WaitForSingleObject(mutex, 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
      handle_ = reinterpret_cast<std::intptr_t>(mutex);
      held_ = true;
      return true;
    }
    if (got != WAIT_TIMEOUT) {
      CloseHandle(mutex);
      return true;
    }
    if (nap >= naps) {
      CloseHandle(mutex);
      return FailWithCode(err, dos_name, "lock", DOS_LOCK_VIOLATION);
    }
    Sleep(NAP_MILLISECONDS);
  }
}

void RunLock::Release() {
  if (handle_ != -1) {
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    if (held_) {
      ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
  }
  handle_ = -1;
  held_ = false;
}

}  // namespace tovik
