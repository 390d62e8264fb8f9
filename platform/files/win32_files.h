#pragma once
#include <windows.h>

#include <string>

#include "platform/files/dos_files.h"

// What the Windows twins of the file layer share.
namespace tovik::files {

inline HANDLE HandleOf(const HostHandle& handle) { return reinterpret_cast<HANDLE>(handle.Value); }

// Windows' number as DOS's, for a report.
int DosCodeOf(DWORD error);
// FailWithCode with the DOS number of a Windows error, by default the thread's last one.
bool Fail(DosError* err, const std::string& name, const char* operation,
          DWORD error = GetLastError());

// The directory a Windows path names its entry in.
std::wstring DirectoryOf(const std::wstring& path);
bool IsDirectory(const std::wstring& path);

}  // namespace tovik::files
