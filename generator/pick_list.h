#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/buffered_text.h"
#include "generator/activity_log.h"

// The pick list TOVIK.PCK: groups of copy entries separated by empty lines, one group copied
// per run that writes screens, PickIndex naming the line where the next group starts.
//
// It is a DOS text file: a carriage return ends a line and a line feed right after it is
// skipped (elsewhere a line feed is a blank of the line), character 26 ends the file, and a
// line keeps at most PICK_LINE_MAX characters. Trimmed, a line is empty (ends the group), a
// comment (starts with ';') or "SOURCE DESTINATION [ignored words]".
namespace tovik {

inline constexpr std::size_t PICK_BUFFER_SIZE = 8192;
inline constexpr std::size_t PICK_LINE_MAX = 255;
inline constexpr std::size_t PICK_NAME_MAX = 80;
inline constexpr std::size_t COPY_BLOCK_SIZE = 32767;

// Lines of a DOS text file read through a BufferedText opened for reading. Read errors end
// the program (ExitWithReport).
class DosLineReader {
 public:
  explicit DosLineReader(BufferedText& file) : file_(file) {}
  // At the physical end or at a character 26.
  bool AtEnd();
  // The next line without its end; empty at the end of the file.
  std::string ReadLine();
  void Rewind();

 private:
  int Peek();
  BufferedText& file_;
  int pending_ = NONE;
  static constexpr int NONE = -2;
};

// Copies the group that starts at line pick_index and stores where the next one starts
// (1 after the last group). A missing pick list changes nothing and prints nothing.
void PickFiles(const GeneratorContext& run, const std::string& name, uint16_t& pick_index,
               ActivityLog& log);
// Copies one trimmed entry; every problem is reported on the console and logged with mark
// '!', and the old destination stays as it was. Each block read is shown to the run's observer.
void CopyPickLine(const GeneratorContext& run, const std::string& line, ActivityLog& log);

}  // namespace tovik
