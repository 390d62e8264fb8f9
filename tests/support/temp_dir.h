#pragma once
#include <string>

#include "platform/files/dos_directory.h"

// Scratch directories for tests that touch real files.
namespace tovik::test {

// A directory held by its host path, walked from the root; a test fails (and the handle is not
// open) when it cannot be.
DosDirectory HandleOf(const std::string& path);

// A new empty directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;  // empty when missing
  bool Exists(const std::string& name) const;
  // The directory held, as a program's -C holds its board (walked from the root, judged as a
  // directory written in); or a directory below it (name: a host path relative to it).
  DosDirectory Handle() const { return HandleOf(path_); }
  DosDirectory Handle(const std::string& name) const { return HandleOf(File(name)); }

 private:
  std::string path_;
};

}  // namespace tovik::test
