// Held directories and walks on Windows: each part opened by itself with
// FILE_FLAG_OPEN_REPARSE_POINT, so that no reparse point (a symbolic link, a junction) is
// passed before it is judged, and each directory reached held open without FILE_SHARE_DELETE,
// so that it cannot be renamed away while the run goes on from it.
#include <aclapi.h>
#include <windows.h>

#include <utility>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/files/dos_directory.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/win32_files.h"

namespace tovik {

DosDirectory DosDirectoryAccess::Make(HANDLE handle, bool owned, std::wstring path,
                                      std::string name, FileSteps* steps) {
  DosDirectory dir;
  dir.handle_ = reinterpret_cast<std::intptr_t>(handle);
  dir.owned_ = owned;
  dir.host_ = std::move(path);
  dir.name_ = std::move(name);
  dir.steps_ = steps;
  return dir;
}

const std::wstring& DosDirectoryAccess::Path(const DosDirectory& dir) { return dir.host_; }

void DosDirectoryAccess::HoldTo(DosDirectory* dir, std::vector<HANDLE> chain) {
  for (const HANDLE held : chain) {
    dir->chain_.push_back(reinterpret_cast<std::intptr_t>(held));
  }
}

DosDirectory DosDirectoryAccess::Lend(const DosDirectory& dir) {
  DosDirectory lent = Make(Handle(dir), false, dir.host_, dir.name_, dir.steps_);
  lent.session_ = dir.session_;
  return lent;
}

DosDirectory DosDirectory::SharingWith(FileSession& session) const {
  DosDirectory lent = DosDirectoryAccess::Lend(*this);
  lent.session_ = &session;
  return lent;
}

void DosDirectoryAccess::SetSession(DosDirectory* dir, FileSession* session) {
  dir->session_ = session;
}

bool DosDirectoryAccess::Own(DosDirectory* dir) {
  if (dir->owned_ || !dir->IsOpen()) {
    return dir->IsOpen();
  }
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (dir->handle_ == ENTERED) {
    // The current directory, held by a handle of our own from now on, by its full path.
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(full.size()), full.data());
    if (n >= full.size()) {
      full.resize(n);
      n = GetCurrentDirectoryW(static_cast<DWORD>(full.size()), full.data());
    }
    if (n == 0) {
      return false;
    }
    full.resize(n);
    copy =
        CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
      return false;
    }
    dir->host_ = full;
  } else if (!DuplicateHandle(GetCurrentProcess(), Handle(*dir), GetCurrentProcess(), &copy, 0,
                              FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  dir->handle_ = reinterpret_cast<std::intptr_t>(copy);
  dir->owned_ = true;
  return true;
}

void DosDirectory::Close() {
  if (owned_ && handle_ != NO_HANDLE) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
  for (const std::intptr_t held : chain_) {
    CloseHandle(reinterpret_cast<HANDLE>(held));
  }
  chain_.clear();
  handle_ = NO_HANDLE;
  owned_ = false;
  name_.clear();
  host_.clear();
  session_ = nullptr;
}

const DosDirectory& DosDirectory::Entered() {
  static const DosDirectory entered = DosDirectoryAccess::Make(
      reinterpret_cast<HANDLE>(DosDirectoryAccess::ENTERED), false, L"", "", nullptr);
  return entered;
}

namespace files {

namespace {

constexpr int MAX_LINK_HOPS = 40;
// What a part is opened with: enough to read its attributes, identity and owner; every
// sharing but deletion, which is what renaming it away would need. A directory to walk on
// from is opened to be walked through as well: only an open with such an access takes part
// in Windows' sharing checks, which is what keeps it from being renamed while held.
constexpr DWORD PART_ACCESS = FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD PART_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum class Part { ENTRY, DIRECTORY };

HANDLE OpenPart(const std::wstring& path, bool through, Part part = Part::DIRECTORY) {
  return CreateFileW(path.c_str(), PART_ACCESS | (part == Part::DIRECTORY ? FILE_TRAVERSE : 0),
                     PART_SHARING, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (through ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                     nullptr);
}

// The owner of what the handle is open on; empty when Windows does not say.
std::vector<BYTE> OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<BYTE> sid;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) == ERROR_SUCCESS &&
      owner != nullptr && IsValidSid(owner)) {
    const auto* bytes = static_cast<const BYTE*>(owner);
    sid.assign(bytes, bytes + GetLengthSid(owner));
  }
  if (descriptor != nullptr) {
    LocalFree(descriptor);
  }
  return sid;
}

std::vector<BYTE> CurrentUser() {
  std::vector<BYTE> sid;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return sid;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const auto* bytes = static_cast<const BYTE*>(user);
    sid.assign(bytes, bytes + GetLengthSid(user));
  }
  CloseHandle(token);
  return sid;
}

bool SameSid(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  return !a.empty() && !b.empty() &&
         EqualSid(const_cast<BYTE*>(a.data()), const_cast<BYTE*>(b.data()));
}

// The rule of every link on Windows: a reparse point is followed only when it cannot give its
// maker (its owner) more than the maker had: it is the user's, an administrator's or the
// system's, or its owner owns what it leads to. (Windows cannot tell what another user could
// read, so a name only read is judged as one written.)
bool MayFollow(HANDLE link, HANDLE reached) {
  const std::vector<BYTE> maker = OwnerOf(link);
  if (maker.empty()) {
    return false;
  }
  PSID sid = const_cast<BYTE*>(maker.data());
  if (SameSid(maker, CurrentUser()) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
      IsWellKnownSid(sid, WinLocalSystemSid)) {
    return true;
  }
  return reached != INVALID_HANDLE_VALUE && SameSid(maker, OwnerOf(reached));
}

}  // namespace

// Where a handle is, as a path the walk goes on from: "\\?\" taken off a drive's path.
bool FinalPathOf(HANDLE handle, std::wstring* path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, full.data(), static_cast<DWORD>(full.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFinalPathNameByHandleW(handle, full.data(), static_cast<DWORD>(full.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= full.size()) {
    return false;
  }
  full.resize(n);
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    full = L"\\\\" + full.substr(8);
  } else if (full.rfind(L"\\\\?\\", 0) == 0) {
    full = full.substr(4);
  }
  *path = full;
  return true;
}

namespace {

int CodeOfMissing(DWORD error, bool last) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return last ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
  }
  if (error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME) {
    return DOS_PATH_NOT_FOUND;
  }
  return DosCodeOf(error);
}

// The directory a name's walk starts from: a drive's root or its current directory, the
// current drive's root; empty for the base.
std::wstring StartOf(const DosNameParts& name) {
  if (!name.Drive.empty()) {
    return Cp437ToWide(name.Drive) + (name.Rooted ? L"\\" : L"");
  }
  return name.Rooted ? L"\\" : L"";
}

class Walker {
 public:
  // From the base, or from the start a name gives (held open first).
  Walker(const DosDirectory& base, const DosNameParts& name)
      : base_(base), prefix_(DosDirectoryAccess::Path(base)) {
    const std::wstring start = StartOf(name);
    if (!start.empty()) {
      const HANDLE dir = OpenPart(start, true);
      if (dir == INVALID_HANDLE_VALUE) {
        code_ = CodeOfMissing(GetLastError(), false);
      }
      Hold(dir, start);
    }
  }
  ~Walker() {
    if (held_ != INVALID_HANDLE_VALUE) {
      CloseHandle(held_);
    }
    for (const HANDLE dir : chain_) {
      CloseHandle(dir);
    }
  }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  bool Run(const std::vector<std::string>& parts, bool to_entry, WalkedEntry* walked, int* code);
  DosDirectory TakeDirectory(const std::string& name) {
    if (held_ == INVALID_HANDLE_VALUE) {
      return DosDirectoryAccess::Lend(base_);
    }
    HANDLE held = held_;
    held_ = INVALID_HANDLE_VALUE;
    DosDirectory dir = DosDirectoryAccess::Make(held, true, prefix_, name, base_.Steps());
    DosDirectoryAccess::SetSession(&dir, base_.Session());
    DosDirectoryAccess::HoldTo(&dir, std::move(chain_));
    chain_.clear();
    return dir;
  }

 private:
  // The directory walked on from; the one before it stays held, as the way to it.
  void Hold(HANDLE dir, std::wstring path) {
    if (held_ != INVALID_HANDLE_VALUE) {
      chain_.push_back(held_);
    }
    held_ = dir;
    prefix_ = std::move(path);
  }
  bool Fail(int code) {
    code_ = code;
    return false;
  }

  const DosDirectory& base_;
  std::wstring prefix_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  std::vector<HANDLE> chain_;
  int hops_ = 0;
  int code_ = 0;
};

bool Walker::Run(const std::vector<std::string>& parts, bool to_entry, WalkedEntry* walked,
                 int* code) {
  const bool ok = code_ == 0 && [&] {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool last = to_entry && i + 1 == parts.size();
      if (parts[i] == ".") {
        if (last) {
          walked->Entry.Exists = true;
          walked->Entry.IsDirectory = true;
          walked->Path = prefix_;
        }
        continue;
      }
      std::wstring path = JoinPath(prefix_, Cp437ToWide(parts[i]));
      if (last && StagingAny(base_.Session())) {
        // A replacement of this run still to be put in place is put there first.
        uint64_t device = 0;
        uint64_t inode = 0;
        DosDirectory here = held_ != INVALID_HANDLE_VALUE
                                ? DosDirectoryAccess::Make(held_, false, prefix_, "", nullptr)
                                : DosDirectoryAccess::Lend(base_);
        DosError published;
        if (DirectoryIdentity(here, &device, &inode) &&
            !PublishIfStaged(base_.Session(), device, inode, parts[i], &published)) {
          return Fail(published.Code);
        }
      }
      HANDLE part = OpenPart(path, false, last ? Part::ENTRY : Part::DIRECTORY);
      if (part == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (last && error == ERROR_FILE_NOT_FOUND) {
          walked->Entry.Name = parts[i];
          walked->Path = path;
          return true;
        }
        return Fail(CodeOfMissing(error, false));
      }
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(part, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(part);
        return Fail(DosCodeOf(error));
      }
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        HANDLE reached = ++hops_ > MAX_LINK_HOPS
                             ? INVALID_HANDLE_VALUE
                             : OpenPart(path, true, last ? Part::ENTRY : Part::DIRECTORY);
        const bool missing = reached == INVALID_HANDLE_VALUE;
        const bool allowed = MayFollow(part, reached);
        CloseHandle(part);
        if (!allowed) {
          if (!missing) {
            CloseHandle(reached);
          }
          return Fail(DOS_ACCESS_DENIED);
        }
        if (missing) {
          if (hops_ > MAX_LINK_HOPS || !last) {
            return Fail(DOS_PATH_NOT_FOUND);
          }
          walked->Entry.Name = parts[i];  // made where it points, by Windows
          walked->Path = path;
          return true;
        }
        if (!GetFileInformationByHandle(reached, &info) || !FinalPathOf(reached, &path)) {
          const DWORD error = GetLastError();
          CloseHandle(reached);
          return Fail(DosCodeOf(error));
        }
        part = reached;
      }
      const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (last) {
        walked->Entry.Name = parts[i];
        walked->Entry.Exists = true;
        walked->Entry.IsDirectory = directory;
        walked->Entry.IsRegularFile = !directory && GetFileType(part) == FILE_TYPE_DISK;
        walked->Entry.Device = info.dwVolumeSerialNumber;
        walked->Entry.Inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        walked->Attributes = info.dwFileAttributes;
        walked->Path = path;
        CloseHandle(part);
        return true;
      }
      if (!directory) {
        CloseHandle(part);
        return Fail(DOS_PATH_NOT_FOUND);
      }
      Hold(part, path);
    }
    if (!to_entry) {
      walked->Path = prefix_;
    }
    return true;
  }();
  *code = code_;
  return ok;
}

}  // namespace

std::wstring JoinPath(const std::wstring& prefix, const std::wstring& part) {
  if (prefix.empty()) {
    return part;
  }
  const wchar_t last = prefix.back();
  if (last == L'\\' || last == L'/' || (last == L':' && prefix.size() == 2)) {
    return prefix + part;
  }
  return prefix + L"\\" + part;
}

bool IdentityOf(HANDLE handle, uint64_t* device, uint64_t* inode) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  *device = info.dwVolumeSerialNumber;
  *inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool DirectoryIdentity(const DosDirectory& dir, uint64_t* device, uint64_t* inode) {
  if (DosDirectoryAccess::Handle(dir) != reinterpret_cast<HANDLE>(DosDirectoryAccess::ENTERED)) {
    return IdentityOf(DosDirectoryAccess::Handle(dir), device, inode);
  }
  const HANDLE here = OpenPart(L".", true);
  if (here == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = IdentityOf(here, device, inode);
  CloseHandle(here);
  return known;
}

bool OwnedByUser(HANDLE handle) { return SameSid(OwnerOf(handle), CurrentUser()); }

bool SameAsWalked(const WalkedEntry& walked, HANDLE opened) {
  uint64_t device = 0;
  uint64_t inode = 0;
  return walked.Entry.Exists && IdentityOf(opened, &device, &inode) &&
         device == walked.Entry.Device && inode == walked.Entry.Inode;
}

bool Walk(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
          const char* operation, WalkedEntry* walked, DosError* err) {
  (void)rule;  // Windows judges every link by its owner (MayFollow)
  *walked = WalkedEntry{};
  if (dos_name.empty()) {
    return FailWithCode(err, dos_name, operation, DOS_FILE_NOT_FOUND);
  }
  if (!base.IsOpen()) {
    return FailWithCode(err, dos_name, operation, DOS_INVALID_HANDLE);
  }
  DosNameParts name = SplitDosName(dos_name);
  if (name.NamesDirectory) {
    name.Parts.emplace_back(".");
  }
  Walker walker(base, name);
  int code = 0;
  if (!walker.Run(name.Parts, true, walked, &code)) {
    return FailWithCode(err, dos_name, operation, code);
  }
  walked->Entry.Directory = walker.TakeDirectory(dos_name);
  return true;
}

}  // namespace files

bool WalkToEntry(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
                 DosEntry* entry, DosError* err) {
  files::WalkedEntry walked;
  if (!files::Walk(base, dos_name, rule, "open", &walked, err)) {
    return false;
  }
  *entry = std::move(walked.Entry);
  return true;
}

bool DosDirectory::Open(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
                        DosError* err) {
  (void)rule;
  if (dos_name.empty() || !base.IsOpen()) {
    return FailWithCode(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  const files::DosNameParts name = files::SplitDosName(dos_name);
  files::Walker walker(base, name);
  files::WalkedEntry walked;
  int code = 0;
  if (!walker.Run(name.Parts, false, &walked, &code)) {
    return FailWithCode(err, dos_name, "enter",
                        code == DOS_ACCESS_DENIED ? code : DOS_PATH_NOT_FOUND);
  }
  DosDirectory held = walker.TakeDirectory(dos_name);
  if (!DosDirectoryAccess::Own(&held)) {
    return files::Fail(err, dos_name, "enter");
  }
  held.name_ = dos_name;
  held.steps_ = base.Steps();
  held.session_ = base.Session();
  *this = std::move(held);
  return true;
}

bool EnterDirectory(const DosDirectory& base, const std::string& dos_name, DosDirectory* entered,
                    DosError* err) {
  DosDirectory dir;
  if (!dir.Open(base, dos_name, LinkRule::WRITE, nullptr)) {
    return FailWithCode(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  *entered = std::move(dir);
  return true;
}

}  // namespace tovik
