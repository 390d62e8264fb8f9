/*
 * Copies one group of files named in a list per call and moves the caller's index on to the next
 * group. PickFiles skips to the starting line through DosLineReader and hands each entry to
 * CopyPickLine, which stages the copy and commits it at the end. An entry that cannot be copied is
 * reported and the next one still gets its turn, whereas a read error in the list itself ends the
 * program.
 */
#include "generator/pick_list.h"

#include <vector>

#include "common/text_helpers.h"
#include "generator/activity_log.h"
#include "generator/run_colors.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

constexpr char CR = 13;
constexpr char LF = 10;

std::string EntryName(const std::string& line, uint8_t word) {
  std::string name = NthWord(line, word).substr(0, PICK_NAME_MAX);
  UpperString(name);
  return name;
}

// "  Oops! <message>" on the console, "<message>" in the log.
void Oops(const GeneratorContext& run, ActivityLog& log, const std::string& message) {
  run.Console.SetColor(COLOR_TROUBLE);
  run.Console.Report("  Oops! " + message);
  WriteLogLine(log, LOG_MARK_TROUBLE, message);
}

std::string WithNumber(const std::string& message, const DosError& err) {
  return message + " (error " + std::to_string(err.Code) + ")";
}

}  // namespace

// Holds one byte of lookahead in pending_, where NONE means that nothing is held. A caller
// consumes the byte by setting pending_ back to NONE; an end of file stays held, so asking again
// reads nothing more.
int DosLineReader::Peek() {
  if (pending_ == NONE) {
    DosError err;
    pending_ = ReadByteBuffered(file_, &err);
    if (pending_ < 0 && err.Code != 0) {
      ExitWithReport(err);
    }
  }
  return pending_;
}

bool DosLineReader::AtEnd() {
  const int c = Peek();
  return c < 0 || c == DOS_EOF_MARK;
}

std::string DosLineReader::ReadLine() {
  std::string line;
  while (!AtEnd()) {
    // AtEnd has just filled pending_, so it holds a real character here.
    const char c = static_cast<char>(pending_);
    pending_ = NONE;
    if (c == CR) {
      // A byte other than LF stays in pending_ and becomes the first of the next line.
      if (Peek() == LF) {
        pending_ = NONE;
      }
      break;
    }
    // Characters past the limit are still consumed, so an overlong line counts as one line and its
    // tail is not taken for another entry.
    if (line.size() < PICK_LINE_MAX) {
      line += c;
    }
  }
  return line;
}

void DosLineReader::Rewind() {
  // Without this, an end mark held from before the rewind would make AtEnd true at the start of
  // the file.
  pending_ = NONE;
  DosError err;
  if (!RewindBuffered(file_, &err)) {
    ExitWithReport(err);
  }
}

void PickFiles(const GeneratorContext& run, const std::string& name, uint16_t& pick_index,
               ActivityLog& log) {
  BufferedText file;
  OpenBuffered(file, run.Board, name, PICK_BUFFER_SIZE);
  DosError err;
  if (!ResetBuffered(file, &err)) {
    ReleaseBuffer(file);
    return;
  }
  run.Console.SetColor(COLOR_HEADING);
  run.Console.Write("Picking files");
  run.Console.End();

  DosLineReader reader(file);
  uint32_t counter = 1;  // wider than PickIndex: a group may run past line 65535
  while (counter < pick_index && !reader.AtEnd()) {
    reader.ReadLine();
    ++counter;
  }
  // The stored index can lie past the end of the list; the first group is then taken.
  if (reader.AtEnd()) {
    reader.Rewind();
    counter = 1;
  }
  std::string line;
  do {
    line = Trim(reader.ReadLine());
    if (!line.empty() && line[0] != ';') {
      CopyPickLine(run, line, log);
    }
    ++counter;
  } while (!line.empty() && !reader.AtEnd());
  if (reader.AtEnd() || counter > UINT16_MAX) {
    counter = 1;
  }

  run.Console.End();
  if (!CloseBuffered(file, &err)) {
    ExitWithReport(err);
  }
  pick_index = static_cast<uint16_t>(counter);
}

void CopyPickLine(const GeneratorContext& run, const std::string& line, ActivityLog& log) {
  run.Console.SetColor(COLOR_TROUBLE);
  const std::string source_name = EntryName(line, 1);
  const std::string target_name = EntryName(line, 2);
  if (WordCount(line) < 2) {
    Oops(run, log, "No destination for " + source_name);
    return;
  }
  DosFile source;
  DosError err;
  // A FIFO or device is no file to copy: reading one may wait for ever or never end.
  if (!source.OpenRead(run.Board, source_name, &err) || !source.IsRegularFile()) {
    Oops(run, log, "Couldn't open " + source_name);
    return;
  }
  AtomicFile target;
  AtomicFile::CopyRefusal refused = AtomicFile::CopyRefusal::NONE;
  if (!target.CreateCopyOf(run.Board, target_name, source, &refused, &err)) {
    switch (refused) {
      case AtomicFile::CopyRefusal::ONTO_ITSELF:
        Oops(run, log, "Can't copy " + source_name + " onto itself");
        break;
      case AtomicFile::CopyRefusal::SOURCE_WITHHELD:
        Oops(run, log, "Couldn't open " + source_name);
        break;
      case AtomicFile::CopyRefusal::NONE:
        Oops(run, log, "Couldn't create " + target_name);
        break;
    }
    return;
  }
  run.Console.SetColor(COLOR_QUIET);
  run.Console.Write("  " + source_name + " -> " + target_name);
  run.Console.End();

  // The copy goes to a temporary file that replaces the destination only when complete.
  std::vector<char> buffer(COPY_BLOCK_SIZE);
  std::size_t got = 0;
  // A full block means more may follow, and a short one ends the loop: 70000 bytes come as 32767,
  // 32767 and 4466. After exactly 65534 bytes a third read gets 0 and writes nothing.
  do {
    run.Observer.CopyBlockRead();
    if (!source.Read(buffer.data(), buffer.size(), &got, &err)) {
      target.Abort();
      Oops(run, log, WithNumber("Couldn't read " + source_name, err));
      return;
    }
    if (got > 0 && !target.Write(buffer.data(), got, &err)) {
      target.Abort();
      Oops(run, log, WithNumber("Couldn't write " + target_name, err));
      return;
    }
  } while (got == buffer.size());
  if (!target.Commit(Durability::UNFLUSHED, &err)) {
    Oops(run, log, WithNumber("Couldn't write " + target_name, err));
    return;
  }
  if (!source.Close(&err)) {
    ExitWithReport(err);
  }
}

}  // namespace tovik
