/*
 * Moves bytes between a file and a caller-sized buffer that serves one direction at a time.
 * Opening a file sets Used and Position to zero; reading then moves Position up to Used and
 * refills, while writing moves only Used and writes the buffer out when it is full. An empty
 * Buffer marks a file that is not prepared, and the open, refill and write steps then report an
 * invalid handle.
 */
#include "common/buffered_text.h"

#include <algorithm>
#include <cstring>

namespace tovik {

namespace {

void FreeBuffer(BufferedText& file) {
  // Swapping with an empty vector gives the memory back, which clear() would not have to do.
  std::vector<char>().swap(file.Buffer);
  file.Used = 0;
  file.Position = 0;
  file.AtEnd = false;
}

bool NoBuffer(BufferedText& file, DosError* err, const char* operation) {
  return FailWithCode(err, file.Name, operation, DOS_INVALID_HANDLE);
}

// Reading: fills the buffer with the next bytes of the file. A read shorter than the buffer
// means the file has no more.
bool Refill(BufferedText& file, DosError* err) {
  file.Position = 0;
  file.Used = 0;
  if (file.AtEnd) {
    return true;
  }
  if (!file.Input.IsOpen() || file.Buffer.empty()) {
    return NoBuffer(file, err, "read");
  }
  std::size_t got = 0;
  if (!file.Input.Read(file.Buffer.data(), file.Buffer.size(), &got, err)) {
    // A failed read is reported once: with AtEnd set, later refills succeed with no bytes and look
    // like the end of the file until a rewind or reopen.
    file.AtEnd = true;
    return false;
  }
  file.Used = got;
  // With a 4-byte buffer, a 10-byte file gives reads of 4, 4 and 2, and an 8-byte file needs a
  // third read of 0 to find its end.
  if (got < file.Buffer.size()) {
    file.AtEnd = true;
  }
  return true;
}

}  // namespace

void OpenBuffered(BufferedText& file, const DosDirectory& dir, const std::string& name,
                  std::size_t buffer_size) {
  ReleaseBuffer(file);
  file.Directory = &dir;
  file.Name = name.substr(0, BUFFERED_NAME_MAX);
  // A buffer must hold at least one byte for reads and writes to make progress.
  file.Buffer.assign(std::max<std::size_t>(buffer_size, 1), '\0');
}

bool ResetBuffered(BufferedText& file, DosError* err) {
  if (file.Buffer.empty() || file.Directory == nullptr) {
    return NoBuffer(file, err, "open");
  }
  file.Used = 0;
  file.Position = 0;
  file.AtEnd = false;
  return file.Input.OpenRead(*file.Directory, file.Name, err);
}

bool RewriteBuffered(BufferedText& file, DosError* err) {
  if (file.Buffer.empty() || file.Directory == nullptr) {
    return NoBuffer(file, err, "create");
  }
  file.Used = 0;
  file.Position = 0;
  file.AtEnd = false;
  return file.Output.Create(*file.Directory, file.Name, err);
}

int ReadByteBuffered(BufferedText& file, DosError* err) {
  if (file.Position >= file.Used) {
    if (!Refill(file, err)) {
      return -1;
    }
    if (file.Used == 0) {
      return -1;
    }
  }
  // Without the cast, byte 255 could come out as -1, the value for the end or an error.
  return static_cast<unsigned char>(file.Buffer[file.Position++]);
}

bool EofBuffered(BufferedText& file, DosError* err) {
  if (file.Position < file.Used) {
    return false;
  }
  // The refill leaves Position at 0, so a byte found here is still there for ReadByteBuffered.
  if (!Refill(file, err)) {
    return true;
  }
  return file.Used == 0;
}

bool RewindBuffered(BufferedText& file, DosError* err) {
  file.Used = 0;
  file.Position = 0;
  file.AtEnd = false;
  if (!file.Input.IsOpen()) {
    return NoBuffer(file, err, "seek");
  }
  return file.Input.Seek(0, err);
}

bool WriteBuffered(BufferedText& file, std::string_view text, DosError* err) {
  if (!file.Output.IsOpen() || file.Buffer.empty()) {
    return NoBuffer(file, err, "write");
  }
  // With 3 of 4 bytes used, a text of 6 goes in as 1, 4 and 1: two full buffers are written and
  // Used ends at 1.
  while (!text.empty()) {
    const std::size_t room = file.Buffer.size() - file.Used;
    const std::size_t take = std::min(room, text.size());
    std::memcpy(file.Buffer.data() + file.Used, text.data(), take);
    file.Used += take;
    text.remove_prefix(take);
    // Only whole buffers go to the disk before the file is closed.
    if (file.Used == file.Buffer.size()) {
      if (!file.Output.Write(file.Buffer.data(), file.Used, err)) {
        return false;
      }
      file.Used = 0;
    }
  }
  return true;
}

bool WriteLineBuffered(BufferedText& file, std::string_view text, DosError* err) {
  return WriteBuffered(file, text, err) && WriteBuffered(file, "\r\n", err);
}

bool CloseBuffered(BufferedText& file, DosError* err) {
  bool ok = true;
  if (file.Output.IsOpen()) {
    // Committed only when every byte was written.
    if ((file.Used > 0 && !file.Output.Write(file.Buffer.data(), file.Used, err)) ||
        !file.Output.Commit(Durability::FLUSHED, err)) {
      ok = false;
    }
    file.Output.Abort();
  }
  if (file.Input.IsOpen() && !file.Input.Close(err)) {
    ok = false;
  }
  FreeBuffer(file);
  return ok;
}

void ReleaseBuffer(BufferedText& file) {
  file.Output.Abort();
  if (file.Input.IsOpen()) {
    file.Input.Close(nullptr);
  }
  FreeBuffer(file);
}

}  // namespace tovik
