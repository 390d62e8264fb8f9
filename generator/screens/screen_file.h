#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/buffered_text.h"
#include "platform/files/dos_directory.h"

namespace tovik {

inline constexpr std::size_t SCREEN_BUFFER_SIZE = 4096;

// One screen file being written, its name walked from dir: OpenBuffered with SCREEN_BUFFER_SIZE
// (or the buffer size given) and RewriteBuffered on construction, so the old file stays whole
// until Close commits the replacement. The name is kept whole, however long OutputPath is. Any
// failure ends the program (ExitWithReport); the uncommitted temporary file is removed.
class ScreenFile {
 public:
  ScreenFile(const DosDirectory& dir, const std::string& name,
             std::size_t buffer_size = SCREEN_BUFFER_SIZE);
  ScreenFile(const ScreenFile&) = delete;
  ScreenFile& operator=(const ScreenFile&) = delete;

  void Write(std::string_view text);
  void Close();

 private:
  BufferedText file_;
};

// Replaces the file name with bytes through one ScreenFile: every screen writer ends here.
void WriteScreenFile(const DosDirectory& dir, const std::string& name, std::string_view bytes);

}  // namespace tovik
