/*
 * Handles DOS names as plain text and moves ownership of held directories between objects.
 * Splitting and joining never touch the disk, while the two file queries each walk from the
 * caller's base under the read rule and reduce the outcome to a bool, so a failed walk looks the
 * same as a missing file. A moved-from directory is left without a handle, since its destructor
 * still runs Close.
 */
#include "platform/files/dos_directory.h"

#include <utility>

#include "platform/files/dos_files_host.h"

// The parts of a walk that both hosts' twins share: a DOS name taken apart, two joined, and
// what a walk to an entry answers.
namespace tovik {

namespace files {

DosNameParts SplitDosName(const std::string& dos_name) {
  DosNameParts parts;
  std::string rest = dos_name;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    // A drive alone makes the name absolute but not rooted: "C:SUB" gives Drive "C:", Absolute
    // true and Rooted false.
    parts.Drive = rest.substr(0, 2);
    rest.erase(0, 2);
    parts.Absolute = true;
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    parts.Absolute = true;
    parts.Rooted = true;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    // Empty stretches are dropped, so "\A\\B\" yields just "A" and "B"; "." and ".." are kept as
    // parts.
    if (end > start) {
      parts.Parts.push_back(rest.substr(start, end - start));
    }
    start = end + 1;
  }
  // A name that ends in a separator names a directory, as it does to DOS; so do a drive and
  // the root alone.
  parts.NamesDirectory = rest.empty() || rest.back() == '\\' || rest.back() == '/';
  return parts;
}

}  // namespace files

DosDirectory::~DosDirectory() { Close(); }

DosDirectory::DosDirectory(DosDirectory&& other) noexcept
    : handle_(other.handle_),
      owned_(other.owned_),
      name_(std::move(other.name_)),
      host_(std::move(other.host_)),
      origin_(std::move(other.origin_)),
      chain_(std::move(other.chain_)),
      steps_(other.steps_),
      session_(other.session_) {
  other.handle_ = NO_HANDLE;
  other.owned_ = false;
  other.chain_.clear();
}

DosDirectory& DosDirectory::operator=(DosDirectory&& other) noexcept {
  if (this != &other) {
    // Lets go of what this object held before its fields are overwritten; the self-assignment test
    // keeps that from closing the handle being moved.
    Close();
    handle_ = other.handle_;
    owned_ = other.owned_;
    name_ = std::move(other.name_);
    host_ = std::move(other.host_);
    origin_ = std::move(other.origin_);
    chain_ = std::move(other.chain_);
    steps_ = other.steps_;
    session_ = other.session_;
    other.handle_ = NO_HANDLE;
    other.owned_ = false;
    other.chain_.clear();
  }
  return *this;
}

bool FileExists(const DosDirectory& base, const std::string& dos_name) {
  DosEntry entry;
  return WalkToEntry(base, dos_name, LinkRule::READ, &entry, nullptr) && entry.Exists &&
         !entry.IsDirectory;
}

// Compares device and inode, so two spellings of one file match, but a name that doesn't exist
// matches nothing, not even itself.
bool SameFile(const DosDirectory& base, const std::string& dos_name_a,
              const std::string& dos_name_b) {
  DosEntry a;
  DosEntry b;
  return WalkToEntry(base, dos_name_a, LinkRule::READ, &a, nullptr) && a.Exists &&
         WalkToEntry(base, dos_name_b, LinkRule::READ, &b, nullptr) && b.Exists &&
         a.Device == b.Device && a.Inode == b.Inode;
}

std::string JoinDosName(const std::string& dir, const std::string& name, DirectoryJoin join) {
  if (dir.empty()) {
    return name;
  }
  if (join == DirectoryJoin::AS_STORED) {
    return dir + name;
  }
  const char last = dir.back();
  // The size test limits this to a bare drive: "C:" and "A.TXT" give "C:A.TXT".
  if (last == '\\' || last == '/' || (last == ':' && dir.size() == 2)) {
    return dir + name;
  }
  return dir + "\\" + name;
}

}  // namespace tovik
