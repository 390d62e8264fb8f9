#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

// A text file that carries its own buffer of a size the caller chooses. All reads and writes
// pass through the buffer: a file being written reaches the disk only in whole buffers and a
// last partial one at CloseBuffered. A file created for writing replaces the old one
// atomically at CloseBuffered (AtomicFile), so the old file stays whole until then.
//
// Calling order: OpenBuffered; then ResetBuffered (read) or RewriteBuffered (write); on
// success reads or writes and CloseBuffered; on failure ReleaseBuffer. Afterwards the
// BufferedText can be prepared again.
namespace tovik {

inline constexpr std::size_t BUFFERED_NAME_MAX = 79;
// Character 26, which ends a DOS text file: what follows it is no part of the text.
inline constexpr char DOS_EOF_MARK = 26;

struct BufferedText {
  const DosDirectory* Directory = nullptr;  // where Name is walked from, from OpenBuffered on
  std::string Name;                         // cut to BUFFERED_NAME_MAX
  std::vector<char> Buffer;  // the caller's size, owned from OpenBuffered to Close/Release
  std::size_t Used = 0;      // bytes held in Buffer (writing) or read into it (reading)
  std::size_t Position = 0;  // next byte of Buffer to read
  bool AtEnd = false;        // reading: the file has no more bytes to fill Buffer with
  DosFile Input;
  AtomicFile Output;
};

// name is walked from dir, which must outlive the file's use.
void OpenBuffered(BufferedText& file, const DosDirectory& dir, const std::string& name,
                  std::size_t buffer_size);
bool ResetBuffered(BufferedText& file, DosError* err);    // open for reading
bool RewriteBuffered(BufferedText& file, DosError* err);  // create for writing
// Reading: the next byte (0 to 255), or -1 at the end of the file or on an error (err->Code
// set; at the end err is left as it was). The buffer is refilled with reads of its size.
int ReadByteBuffered(BufferedText& file, DosError* err);
// True when no byte is left; also true on a read error (err->Code set).
bool EofBuffered(BufferedText& file, DosError* err);
// Back to the first byte; what was buffered is dropped.
bool RewindBuffered(BufferedText& file, DosError* err);
// Writing. Using a file not prepared for writing is DOS_INVALID_HANDLE.
bool WriteBuffered(BufferedText& file, std::string_view text, DosError* err);
bool WriteLineBuffered(BufferedText& file, std::string_view text, DosError* err);  // + 13, 10
// Writes out what is buffered, closes (committing a file being written) and gives the
// buffer back, also when it fails (then a file being written keeps its old contents).
bool CloseBuffered(BufferedText& file, DosError* err);
// Gives the buffer back; a file still open is closed, one being written is abandoned.
void ReleaseBuffer(BufferedText& file);

}  // namespace tovik
