#include "generator/screens/screen_file.h"

#include "platform/base/dos_error.h"

namespace tovik {

ScreenFile::ScreenFile(const DosDirectory& dir, const std::string& name, std::size_t buffer_size) {
  OpenBuffered(file_, dir, name, buffer_size);
  // OpenBuffered keeps 79 characters of a name; here a long OutputPath would lose the
  // extension, and the three screens would replace one another under one wrong name.
  file_.Name = name;
  DosError err;
  if (!RewriteBuffered(file_, &err)) {
    ReleaseBuffer(file_);
    ExitWithReport(err);
  }
}

void ScreenFile::Write(std::string_view text) {
  DosError err;
  if (!WriteBuffered(file_, text, &err)) {
    ExitWithReport(err);
  }
}

void ScreenFile::Close() {
  DosError err;
  if (!CloseBuffered(file_, &err)) {
    ExitWithReport(err);
  }
}

void WriteScreenFile(const DosDirectory& dir, const std::string& name, std::string_view bytes) {
  ScreenFile file(dir, name);
  file.Write(bytes);
  file.Close();
}

}  // namespace tovik
