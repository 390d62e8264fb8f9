/*
 * Turns a DOS name into a held directory plus the entry in it, one part at a time, without letting
 * the kernel follow a link. Run keeps the parts still to walk on a stack, opens each from the
 * descriptor of the current directory, and puts a link's text back on the stack as more parts. A
 * link is judged when the walk reaches what it leads to, so a refusal can come some parts after
 * the link was read. TakeDirectory then hands the reached descriptor to the caller, or lends the
 * base's when the walk did not leave it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "platform/files/access_rules.h"
#include "platform/files/dos_directory.h"
#include "platform/files/dos_files.h"
#include "platform/files/dos_files_host.h"
#include "platform/files/posix_files.h"

// Held directories and walks on a POSIX host: each part opened O_PATH | O_NOFOLLOW from the
// descriptor of the directory before it, so that no path is ever resolved by the kernel past
// a link we have not judged, and each directory reached is held by its descriptor.
namespace tovik {

DosDirectory DosDirectoryAccess::Make(int fd, bool owned, std::string name, FileSteps* steps) {
  DosDirectory dir;
  dir.handle_ = fd;
  dir.owned_ = owned;
  dir.name_ = std::move(name);
  dir.steps_ = steps;
  return dir;
}

// The copy shares the descriptor but does not own it, so closing the copy leaves it open. The
// lender has to stay open for as long as the copy is used.
DosDirectory DosDirectoryAccess::Lend(const DosDirectory& dir) {
  DosDirectory lent = Make(Fd(dir), false, dir.name_, dir.steps_);
  lent.origin_ = dir.origin_;
  lent.session_ = dir.session_;
  return lent;
}

DosDirectory DosDirectory::SharingWith(FileSession& session) const {
  DosDirectory lent = DosDirectoryAccess::Lend(*this);
  lent.session_ = &session;
  return lent;
}

// Gives a lent directory a descriptor of its own, so that it can outlive its lender. AT_FDCWD is a
// marker and not a real descriptor, so it cannot be duplicated; opening "." instead also pins the
// directory against a later chdir. One already owned is left alone, and a closed one gives false.
bool DosDirectoryAccess::Own(DosDirectory* dir) {
  if (dir->owned_ || !dir->IsOpen()) {
    return dir->IsOpen();
  }
  const int fd = dir->handle_ == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                          : fcntl(Fd(*dir), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  dir->handle_ = fd;
  dir->owned_ = true;
  return true;
}

// Only an owned descriptor is closed. Resetting handle_ makes a second call harmless, which
// matters because the number may by then belong to another file.
void DosDirectory::Close() {
  if (owned_ && handle_ != NO_HANDLE) {
    close(static_cast<int>(handle_));
  }
  handle_ = NO_HANDLE;
  owned_ = false;
  name_.clear();
  origin_.clear();
  session_ = nullptr;
}

const DosDirectory& DosDirectory::Entered() {
  // The kernel holds the current directory by what it is, not by a path.
  static const DosDirectory entered = DosDirectoryAccess::Make(AT_FDCWD, false, "", nullptr);
  return entered;
}

namespace files {

namespace {

// The 41st link of one walk fails with ELOOP, which is what ends a cycle of links.
constexpr int MAX_LINK_HOPS = 40;

// A link met on the walk, judged once the part its text ends in is reached: when as many
// parts are left to walk as there were after the link.
struct PendingLink {
  uid_t Maker;
  std::size_t EndsAt;
};

// Serves one walk: Run once, then TakeDirectory if it succeeded. Copying is barred because two
// copies would close the same descriptor.
class Walker {
 public:
  Walker(const DosDirectory& base, LinkRule rule)
      : rule_(rule), cur_(DosDirectoryAccess::Fd(base)), session_(base.Session()) {}
  ~Walker() {
    if (owned_) {
      close(cur_);
    }
  }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Walks the parts (the last one first in todo_), to the entry of the last one when to_entry,
  // else to the directory they name. False with *code (and errno) on failure.
  bool Run(std::vector<std::string> parts, bool absolute, bool to_entry, WalkedEntry* walked,
           int* code);
  // The directory reached, now the caller's (lent when it is still the base).
  DosDirectory TakeDirectory(const DosDirectory& base, const std::string& name);

 private:
  bool Enter(int fd, const struct stat& st);
  bool EnterRoot();
  bool Status();
  void Push(const std::string& text);
  int OpenPart(const std::string& part, std::string* spelled);
  bool LinkEnds(bool exists, const struct stat& reached);
  bool Fail(int code, int host_errno);

  LinkRule rule_;
  // The base's descriptor until the first Enter, and the walker's own after that; owned_ tells
  // which, and so whether it may be closed.
  int cur_;
  FileSession* session_;  // the base's, shared by what the walk reaches
  bool owned_ = false;
  struct stat cur_st_ {};
  // Set once cur_st_ describes cur_. The base is not examined until something needs its status.
  bool have_st_ = false;
  std::string path_;  // the host path walked, for reports
  std::vector<std::string> todo_;
  std::vector<PendingLink> links_;
  int hops_ = 0;
  int code_ = 0;
};

// Callers close their descriptors before coming here, since close could overwrite the errno set
// for the caller.
bool Walker::Fail(int code, int host_errno) {
  code_ = code;
  errno = host_errno;
  return false;
}

// Takes over fd and closes the directory before it if that was owned. The status comes along, so
// Status needs no further call for this directory.
bool Walker::Enter(int fd, const struct stat& st) {
  if (owned_) {
    close(cur_);
  }
  cur_ = fd;
  owned_ = true;
  cur_st_ = st;
  have_st_ = true;
  return true;
}

// Used for absolute names and for absolute link texts. The reported path starts again at "/", and
// on failure the current directory stays as it was.
bool Walker::EnterRoot() {
  const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int failure = errno;
    if (fd >= 0) {
      close(fd);
    }
    return Fail(DosErrorFromErrno(failure), failure);
  }
  path_.assign(1, '/');
  return Enter(fd, st);
}

bool Walker::Status() {
  if (!have_st_) {
    if (!StatFd(cur_, &cur_st_)) {
      return Fail(DosErrorFromErrno(errno), errno);
    }
    have_st_ = true;
  }
  return true;
}

// A link's text, its parts put before the rest (a text that ends in "/" names a directory).
void Walker::Push(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start) {
      parts.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  if (text.back() == '/') {
    parts.emplace_back(".");
  }
  // Reversed, because the next part to walk is taken from the back.
  todo_.insert(todo_.end(), parts.rbegin(), parts.rend());
}

// The exact spelling wins, and only when it is missing is the directory searched without regard to
// case: README.TXT may open readme.txt, and spelled then holds the name on disk. When nothing
// matches, spelled keeps the name as asked for.
int Walker::OpenPart(const std::string& part, std::string* spelled) {
  *spelled = part;
  int fd = openat(cur_, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) {
    return fd;
  }
  std::string found;
  if (!FindIgnoringCase(cur_, ListingsOf(session_), part, &found) || found == part) {
    // The search may have left another errno, and Run tells a missing part by ENOENT.
    errno = ENOENT;
    return -1;
  }
  *spelled = found;
  return openat(cur_, found.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

bool Walker::LinkEnds(bool exists, const struct stat& reached) {
  // A loop, because several links can end at the same part: when one link's text ends in another
  // link, both have the same EndsAt and both are judged by the final target.
  while (!links_.empty() && links_.back().EndsAt == todo_.size()) {
    // What is only read and missing is not read: nothing to judge.
    const bool unread = !exists && rule_ == LinkRule::READ;
    if (!unread && !LinkMayLeadTo(links_.back().Maker, exists, reached, rule_)) {
      return Fail(DOS_ACCESS_DENIED, EACCES);
    }
    links_.pop_back();
  }
  return true;
}

bool Walker::Run(std::vector<std::string> parts, bool absolute, bool to_entry, WalkedEntry* walked,
                 int* code) {
  todo_.assign(parts.rbegin(), parts.rend());
  // Wrapped in a lambda so that each early return still passes through the lines below that hand
  // out the directory status and the code.
  const bool ok = [&] {
    if (absolute && !EnterRoot()) {
      return false;
    }
    while (!todo_.empty()) {
      const std::string part = std::move(todo_.back());
      todo_.pop_back();
      const bool last = to_entry && todo_.empty();
      if (part == ".") {
        if (!Status() || !LinkEnds(true, cur_st_)) {
          return false;
        }
        if (last) {
          walked->Entry.Exists = true;
          walked->Status = cur_st_;
          walked->HostPath = path_.empty() ? "." : path_;
        }
        continue;
      }
      if (part == "..") {
        // Resolved from the descriptor, so after a link this is the parent of the directory the
        // link led to, not of the one holding the link.
        const int fd = openat(cur_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
          const int failure = errno;
          if (fd >= 0) {
            close(fd);
          }
          return Fail(failure == ENOENT ? DOS_PATH_NOT_FOUND : DosErrorFromErrno(failure), failure);
        }
        Enter(fd, st);
        path_ = JoinHost(path_, "..");
        if (!LinkEnds(true, st)) {
          return false;
        }
        if (last) {
          walked->Entry.Exists = true;
          walked->Status = st;
          walked->HostPath = path_;
        }
        continue;
      }
      if (last && StagingAny(session_)) {
        // A replacement of this run still to be put in place is put there first, so that
        // what is found here is what the run wrote.
        if (!Status()) {
          return false;
        }
        DosError published;
        if (!PublishIfStaged(session_, static_cast<uint64_t>(cur_st_.st_dev),
                             static_cast<uint64_t>(cur_st_.st_ino), part, &published)) {
          return Fail(published.Code, EIO);
        }
      }
      std::string spelled;
      const int fd = OpenPart(part, &spelled);
      if (fd < 0) {
        const int failure = errno;
        // A missing last part is a success, since the caller may want to create it; a missing part
        // earlier in the name is a path error. Links that end here are still judged, as creating
        // through them would take effect at their target.
        if (failure == ENOENT && last) {
          walked->Entry.Name = spelled;
          walked->HostPath = JoinHost(path_, spelled);
          return LinkEnds(false, walked->Status);
        }
        const bool missing = failure == ENOENT || failure == ENOTDIR;
        return Fail(missing ? DOS_PATH_NOT_FOUND : DosErrorFromErrno(failure), failure);
      }
      struct stat st;
      if (fstat(fd, &st) != 0) {
        const int failure = errno;
        close(fd);
        return Fail(DosErrorFromErrno(failure), failure);
      }
      if (S_ISLNK(st.st_mode)) {
        std::vector<char> text(PATH_MAX);
        // The empty path reads the link already open as fd, so the text belongs to the same link
        // whose owner is in st, even if the name has been replaced since.
        const ssize_t n =
            ++hops_ > MAX_LINK_HOPS ? -1 : readlinkat(fd, "", text.data(), text.size());
        const int failure = hops_ > MAX_LINK_HOPS ? ELOOP : errno;
        close(fd);
        // A text that fills the whole buffer may have been cut short, so it is refused rather than
        // walked.
        if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) {
          return Fail(n < 0 ? DosErrorFromErrno(failure) : DOS_PATH_NOT_FOUND,
                      n < 0 ? failure : ENOENT);
        }
        // Must come before Push, as EndsAt counts only the parts that followed the link.
        links_.push_back({st.st_uid, todo_.size()});
        const std::string to(text.data(), static_cast<std::size_t>(n));
        // A relative text needs no move: the link itself was not entered, so cur_ is still the
        // directory that holds it.
        if (to[0] == '/' && !EnterRoot()) {
          return false;
        }
        Push(to);
        continue;
      }
      if (last) {
        close(fd);
        walked->Entry.Name = spelled;
        walked->Entry.Exists = true;
        walked->Status = st;
        walked->HostPath = JoinHost(path_, spelled);
        return LinkEnds(true, st);
      }
      if (!S_ISDIR(st.st_mode)) {
        close(fd);
        return Fail(DOS_PATH_NOT_FOUND, ENOTDIR);
      }
      Enter(fd, st);
      path_ = JoinHost(path_, spelled);
      if (!LinkEnds(true, st)) {
        return false;
      }
    }
    if (!to_entry) {
      walked->HostPath = path_.empty() ? "." : path_;
    }
    return true;
  }();
  // Valid only when have_st_ is set; a walk that stayed in the base may not have examined it.
  walked->DirectoryStatus = cur_st_;
  walked->HaveDirectoryStatus = have_st_;
  *code = code_;
  return ok;
}

DosDirectory Walker::TakeDirectory(const DosDirectory& base, const std::string& name) {
  if (!owned_) {
    DosDirectory lent = DosDirectoryAccess::Lend(base);
    return lent;
  }
  // Given up before the handover, so that the destructor does not close the descriptor the caller
  // now owns.
  owned_ = false;
  DosDirectory dir = DosDirectoryAccess::Make(cur_, true, name, base.Steps());
  DosDirectoryAccess::SetSession(&dir, session_);
  // Where it is from the process's current directory: the walk's path from base, from where
  // base is (an absolute path stands for itself).
  const std::string& origin = DosDirectoryAccess::Origin(base);
  DosDirectoryAccess::SetOrigin(&dir, origin.empty() || (!path_.empty() && path_[0] == '/')
                                          ? path_
                                          : JoinHost(origin, path_));
  return dir;
}

}  // namespace

// The entry's directory may be lent from base, as for a plain FILE.TXT, so base must stay open
// while the entry is in use.
bool Walk(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
          const char* operation, WalkedEntry* walked, DosError* err) {
  *walked = WalkedEntry{};
  if (dos_name.empty()) {
    errno = ENOENT;
    return FailWithCode(err, dos_name, operation, DOS_FILE_NOT_FOUND);
  }
  if (!base.IsOpen()) {
    errno = EBADF;
    return FailWithCode(err, dos_name, operation, DOS_INVALID_HANDLE);
  }
  DosNameParts name = SplitDosName(dos_name);
  if (name.NamesDirectory) {
    name.Parts.emplace_back(".");
  }
  Walker walker(base, rule);
  int code = 0;
  if (!walker.Run(std::move(name.Parts), name.Absolute, true, walked, &code)) {
    // Kept across the report, which could change errno.
    const int failure = errno;
    FailWithCode(err, dos_name, operation, code);
    errno = failure;
    return false;
  }
  DosEntry& entry = walked->Entry;
  entry.Directory = walker.TakeDirectory(base, dos_name);
  entry.IsDirectory = entry.Exists && S_ISDIR(walked->Status.st_mode);
  entry.IsRegularFile = entry.Exists && S_ISREG(walked->Status.st_mode);
  entry.Device = entry.Exists ? static_cast<uint64_t>(walked->Status.st_dev) : 0;
  entry.Inode = entry.Exists ? static_cast<uint64_t>(walked->Status.st_ino) : 0;
  return true;
}

// Compares device and inode together, since an inode number is unique only within its device. An
// entry that was missing on the walk matches nothing.
bool SameAsWalked(const WalkedEntry& walked, const struct stat& now) {
  return walked.Entry.Exists && now.st_dev == walked.Status.st_dev &&
         now.st_ino == walked.Status.st_ino;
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

// This directory is replaced only at the end, so a failed open leaves it as it was. Failures of
// the walk other than a denied access are reported as a path not found.
bool DosDirectory::Open(const DosDirectory& base, const std::string& dos_name, LinkRule rule,
                        DosError* err) {
  if (dos_name.empty() || !base.IsOpen()) {
    return FailWithCode(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  files::DosNameParts name = files::SplitDosName(dos_name);
  files::Walker walker(base, rule);
  files::WalkedEntry walked;
  int code = 0;
  if (!walker.Run(std::move(name.Parts), name.Absolute, false, &walked, &code)) {
    return FailWithCode(err, dos_name, "enter",
                        code == DOS_ACCESS_DENIED ? code : DOS_PATH_NOT_FOUND);
  }
  DosDirectory held = walker.TakeDirectory(base, dos_name);
  // A name such as "." does not leave the base and yields a lent directory; it needs its own
  // descriptor to outlast base.
  if (!DosDirectoryAccess::Own(&held)) {
    return FailWithErrno(err, dos_name, "enter");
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
  // Searchable, as a change of directory into it would require.
  if (!dir.Open(base, dos_name, LinkRule::WRITE, nullptr) ||
      faccessat(DosDirectoryAccess::Fd(dir), ".", X_OK, AT_EACCESS) != 0) {
    return FailWithCode(err, dos_name, "enter", DOS_PATH_NOT_FOUND);
  }
  *entered = std::move(dir);
  return true;
}

}  // namespace tovik
