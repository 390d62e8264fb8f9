/*
 * Implements the parts of open files, atomic replacements and run-wide staging that need no host
 * call of their own, handing the rest to host functions. A replacement that is committed flushed
 * goes through the directory's session to the innermost living RunWrites, which takes it over and
 * starts its write-back. Publish later awaits the data, renames the files and syncs their
 * directories, in that order. Without a RunWrites the commit puts the file in place at once.
 * Ownership of handles and temporaries passes by move, and the source is reset so that one object
 * alone cleans them up.
 */
#include "platform/files/dos_files.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/files/dos_files_host.h"
#include "platform/files/listing_cache.h"

// The members of the file layer that both hosts' twins share: nothing here calls the host.
namespace tovik {

namespace {

// Staged files keep their temporaries open: a bound on the descriptors a run holds.
constexpr std::size_t MAX_STAGED = 32;

}  // namespace

// RunWrites keeps staging and sweeping private and befriends this struct, so the free functions
// below reach them through it without being friends themselves.
struct RunWritesAccess {
  static bool Staging(const RunWrites& run) { return run.Staging(); }
  static bool Swept(RunWrites& run, uint64_t device, uint64_t inode) {
    return run.Swept(device, inode);
  }
  static bool Stage(RunWrites& run, AtomicFile& file, DosError* err) {
    return run.Stage(file, err);
  }
  static bool PublishIfStagedAs(RunWrites& run, uint64_t device, uint64_t inode,
                                const std::string& folded, DosError* err) {
    return run.PublishIfStagedAs(device, inode, folded, err);
  }
};

struct FileSessionAccess {
  static ListingCache& Listings(FileSession& session) { return session.listings_; }
  // A null session and a session with no living RunWrites both give nullptr, so callers have one
  // case to test.
  static RunWrites* Writes(const FileSession* session) {
    return session != nullptr ? session->writes_ : nullptr;
  }
};

namespace files {

ListingCache* ListingsOf(FileSession* session) {
  return session != nullptr ? &FileSessionAccess::Listings(*session) : nullptr;
}

// Asking changes the answer: Swept records the directory, so a second call for the same identity
// returns false. A caller that gets true has to do the sweep then.
bool FirstWriteIn(FileSession* session, uint64_t device, uint64_t inode) {
  RunWrites* writes = FileSessionAccess::Writes(session);
  return writes != nullptr && RunWritesAccess::Swept(*writes, device, inode);
}

// When *staged comes back true, file has been moved from, even if the result is false, and the
// caller must not go on to place it.
bool StageIfRunWrites(FileSession* session, AtomicFile& file, bool* staged, DosError* err) {
  RunWrites* writes = FileSessionAccess::Writes(session);
  *staged = writes != nullptr;
  return !*staged || RunWritesAccess::Stage(*writes, file, err);
}

bool StagingAny(const FileSession* session) {
  const RunWrites* writes = FileSessionAccess::Writes(session);
  return writes != nullptr && RunWritesAccess::Staging(*writes);
}

// The name is folded here once, and each staged file folds its own target to compare, so a
// different spelling in ASCII case still finds the file.
bool PublishIfStaged(FileSession* session, uint64_t device, uint64_t inode, const std::string& name,
                     DosError* err) {
  RunWrites* writes = FileSessionAccess::Writes(session);
  return writes == nullptr ||
         RunWritesAccess::PublishIfStagedAs(*writes, device, inode, FoldAsciiCase(name), err);
}

bool FailNotOpen(DosError* err, const std::string& name, const char* operation) {
  return FailWithCode(err, name, operation, DOS_INVALID_HANDLE);
}

}  // namespace files

DosFile::DosFile(DosFile&& other) noexcept
    : handle_(other.handle_), name_(std::move(other.name_)), steps_(other.steps_) {
  // Without this reset both objects would close the same handle when destroyed.
  other.handle_ = HostHandle{};
}

DosFile::~DosFile() {
  if (handle_.IsOpen()) {
    files::CloseHostHandle(handle_);
  }
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its handle is overwritten, or the handle would leak.
    // The self-assignment test above keeps this from closing the very handle being kept.
    if (handle_.IsOpen()) {
      files::CloseHostHandle(handle_);
    }
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    steps_ = other.steps_;
    other.handle_ = HostHandle{};
  }
  return *this;
}

// An error from closing the earlier file is dropped here; call Close first to learn of it. steps_
// is borrowed from base, not owned, so it must outlive the writes made through this file.
void DosFile::StartOpen(const DosDirectory& base, const std::string& dos_name) {
  if (handle_.IsOpen()) {
    Close(nullptr);
  }
  name_ = dos_name;
  steps_ = base.Steps();
}

bool DosFile::ReadExact(void* buffer, std::size_t count, DosError* err) {
  std::size_t got = 0;
  if (!Read(buffer, count, &got, err)) {
    return false;
  }
  // Read gives a short count only at the end of the file: asking for 16 bytes with 10 left fails
  // here, with those 10 already in the buffer.
  if (got != count) {
    return FailWithCode(err, name_, "read", DOS_READ_PAST_END);
  }
  return true;
}

bool DosFile::Write(const void* data, std::size_t count, DosError* err) {
  return files::WriteOnce(handle_, data, count, err, name_, steps_);
}

bool DosFile::TruncateUnlessGrown(uint64_t size, uint64_t length_seen, bool* cut, DosError* err) {
  *cut = false;
  uint64_t length = 0;
  if (!Size(&length, err)) {
    return false;
  }
  // A changed length is no error: with length_seen 100 and a file now 120 long, nothing is cut and
  // the result is true with *cut false. Callers need to look at both.
  if (length != length_seen) {
    return true;
  }
  *cut = true;
  return Truncate(size, err);
}

bool IsTemporaryName(const std::string& name) {
  const std::size_t mark_size = std::strlen(TEMPORARY_MARK);
  // The shortest match is 13 characters: a dot, one of name, five of mark and six at the end, as
  // in ".A.tvk-aB3dE9", where the mark starts at 2. Testing the length first also keeps the
  // unsigned subtraction below from wrapping.
  if (name.size() < 1 + 1 + mark_size + 6 || name[0] != '.') {
    return false;
  }
  const std::size_t mark = name.size() - 6 - mark_size;
  return name.compare(mark, mark_size, TEMPORARY_MARK) == 0 &&
         std::all_of(name.end() - 6, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : handle_(other.handle_),
      name_(std::move(other.name_)),
      dir_(std::move(other.dir_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      signal_dir_(std::move(other.signal_dir_)),
      pending_slot_(other.pending_slot_),
      judged_(other.judged_),
      dir_id_(other.dir_id_),
      unnamed_(other.unnamed_),
      device_(other.device_),
      new_target_(other.new_target_),
      in_place_(other.in_place_),
      contents_(std::move(other.contents_)) {
  // The source's destructor still runs Abort, so it must no longer hold the handle, the
  // temporary's name or the slot that now belong to this object.
  other.handle_ = HostHandle{};
  other.temporary_.clear();
  other.pending_slot_ = -1;
  other.unnamed_ = other.device_ = other.in_place_ = false;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // Abort has to come before the fields are overwritten, while they still name the uncommitted
    // replacement held here.
    Abort();
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    dir_ = std::move(other.dir_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    signal_dir_ = std::move(other.signal_dir_);
    pending_slot_ = other.pending_slot_;
    judged_ = other.judged_;
    dir_id_ = other.dir_id_;
    unnamed_ = other.unnamed_;
    device_ = other.device_;
    new_target_ = other.new_target_;
    in_place_ = other.in_place_;
    contents_ = std::move(other.contents_);
    other.handle_ = HostHandle{};
    other.temporary_.clear();
    other.pending_slot_ = -1;
    other.unnamed_ = other.device_ = other.in_place_ = false;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Create(const DosDirectory& base, const std::string& dos_name, DosError* err) {
  return Open(base, dos_name, nullptr, nullptr, err);
}

// The copy takes the source's permission bits where the host has them; Windows files have none
// to take, and there the copy gets what the folder gives.
bool AtomicFile::CreateCopyOf(const DosDirectory& base, const std::string& dos_name,
                              const DosFile& source, CopyRefusal* refused, DosError* err) {
  *refused = CopyRefusal::NONE;
  return Open(base, dos_name, &source, refused, err);
}

bool AtomicFile::Commit(Durability durability, DosError* err) {
  return Commit(durability, Placement::REPLACE, nullptr, err);
}

bool AtomicFile::Commit(Durability durability, Placement placement, bool* existed, DosError* err) {
  if (existed != nullptr) {
    *existed = false;
  }
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "close");
  }
  bool staged = false;
  // Only a flushed replacement by rename can wait. ONLY_IF_ABSENT must answer *existed now, and
  // devices and in-place rewrites have no rename to postpone. Once staged, this object is empty,
  // so a second Commit fails as not open. A false result may stem from a file staged earlier, as
  // staging can trigger a publish.
  if (durability == Durability::FLUSHED && placement == Placement::REPLACE && !device_ &&
      !in_place_ && !files::StageIfRunWrites(dir_.Session(), *this, &staged, err)) {
    return false;
  }
  return staged || Place(durability, placement, existed, err);
}

bool AtomicFile::StagedAs(uint64_t device, uint64_t inode, const std::string& folded) const {
  return dir_id_.Device == device && dir_id_.Inode == inode && FoldAsciiCase(target_) == folded;
}

bool AtomicFile::SameDirectory(const AtomicFile& other) const {
  return dir_id_.Device == other.dir_id_.Device && dir_id_.Inode == other.dir_id_.Inode;
}

// RunWrites nest: the newest takes over the session and remembers the one before, which its
// destructor restores. They must therefore be destroyed in reverse order of creation.
RunWrites::RunWrites(FileSession& session) : session_(session), outer_(session.writes_) {
  session.writes_ = this;
}

RunWrites::~RunWrites() {
  // A failure here has nowhere to go. Call Publish beforehand to get its error; this call then
  // finds nothing staged.
  Publish(nullptr);
  session_.writes_ = outer_;
}

bool RunWrites::Swept(uint64_t device, uint64_t inode) {
  const std::pair<uint64_t, uint64_t> id{device, inode};
  if (std::find(swept_.begin(), swept_.end(), id) != swept_.end()) {
    return false;
  }
  swept_.push_back(id);
  return true;
}

bool RunWrites::PublishIfStagedAs(uint64_t device, uint64_t inode, const std::string& folded,
                                  DosError* err) {
  const bool reached = std::any_of(staged_.begin(), staged_.end(), [&](const AtomicFile& file) {
    return file.StagedAs(device, inode, folded);
  });
  // All staged files are published, not just the one reached, which keeps the renames in commit
  // order.
  return !reached || Publish(err);
}

bool RunWrites::Stage(AtomicFile& file, DosError* err) {
  staged_.push_back(std::move(file));
  // The write-back is started on the stored element because file was emptied by the move.
  staged_.back().StartWriteBack();
  // The first 31 files wait; the 32nd publishes all 32, itself included, so the list starts again
  // from empty.
  return staged_.size() < MAX_STAGED || Publish(err);
}

bool RunWrites::Publish(DosError* err) {
  // Moving the list out leaves the run with nothing staged, whatever the outcome. Files not put in
  // place are aborted when the local vector is destroyed, which removes their temporaries.
  std::vector<AtomicFile> staged = std::move(staged_);
  staged_.clear();
  // Every file's data first, so that their write-backs, all started, end together; then the
  // renames in the order the files were committed; a failure keeps the files before it.
  std::size_t done = staged.size();
  // Lowering done to i both ends the loop and shortens the later ones. With five files and a
  // failure at index 3, files 0 to 2 go on to be renamed, 3 and 4 are dropped, and the result is
  // false.
  for (std::size_t i = 0; i < done; ++i) {
    if (!staged[i].AwaitData(err)) {
      done = i;
    }
  }
  for (std::size_t i = 0; i < done; ++i) {
    if (!staged[i].PutInPlace(Durability::FLUSHED, err)) {
      done = i;
    }
  }
  for (std::size_t i = 0; i < done; ++i) {
    // Searching the files before this one finds a directory already synced: for directories A, B,
    // A the sync runs at 0 and 1 and is skipped at 2. It follows all the renames, so one sync
    // covers every rename in that directory.
    const bool first_of_its_directory =
        std::none_of(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i),
                     [&](const AtomicFile& before) { return before.SameDirectory(staged[i]); });
    if (first_of_its_directory) {
      staged[i].SyncDirectory();
    }
  }
  return done == staged.size();  // those after a failure are dropped with the vector
}

bool DosFile::Seek(uint64_t position, DosError* err) {
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "seek");
  }
  // Larger values would turn negative as a signed 64-bit offset, so they are refused before the
  // host sees them.
  if (position > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithCode(err, name_, "seek", DOS_INVALID_ACCESS);
  }
  return files::SeekHost(handle_, position, name_, err);
}

bool DosFile::Size(uint64_t* size, DosError* err) {
  *size = 0;
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "size");
  }
  return files::SizeOfHost(handle_, size, name_, err);
}

bool DosFile::Truncate(uint64_t size, DosError* err) {
  if (!handle_.IsOpen()) {
    return files::FailNotOpen(err, name_, "truncate");
  }
  if (size > static_cast<uint64_t>(LLONG_MAX)) {
    return FailWithCode(err, name_, "truncate", DOS_INVALID_ACCESS);
  }
  return files::TruncateHost(handle_, size, name_, err);
}

}  // namespace tovik
