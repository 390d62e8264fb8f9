#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/console_backend.h"

// The console backend of the unit tests: keys come from a queue, and what the console hands
// over is recorded (the cells shown, the cursor, counts for budgets). A test makes its Console
// over one.
namespace tovik::test {

// Thrown when the program waits for a key and the queue is empty (after ADD_FAILURE), so a
// test ends with a clear failure instead of hanging.
struct KeysExhausted : std::exception {
  const char* what() const noexcept override { return "the scripted keys ran out"; }
};

// The keys a terminal's bytes decode to (the real decoder), as ReadKey hands them out: a
// character, or 0 and the scan code. The reads are fed one after another with no time
// between them, then the escape delay passes.
std::vector<int> KeysFromReads(std::initializer_list<std::string_view> reads);

class ScriptedConsole : public ConsoleBackend {
 public:
  explicit ScriptedConsole(int video_mode = 3);
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  // Codes exactly as ReadKey returns them: {0, 72} is Up, 13 Enter, 27 Esc, 'a'.
  void PushKeys(std::initializer_list<int> codes);
  // Every byte one key.
  void PushText(std::string_view text);
  std::size_t PendingKeys() const { return keys_.size(); }

  // Flushes, and cells handed over in all of them.
  int PresentCount() const { return present_count_; }
  int CellsPresented() const { return cells_presented_; }
  int RunsPresented() const { return runs_presented_; }
  void ResetCounts();

  // What the backend shows now (positions from 1), as last handed over.
  uint16_t ShownCell(int x, int y) const;
  std::string ShownText(int x, int y, int count) const;  // the characters from (x, y)
  uint8_t ShownAttr(int x, int y) const;
  // Every cell shown, row by row.
  const std::vector<uint16_t>& ShownCells() const { return shown_; }
  // The rows it was last told to show the screen in.
  const RowLayout& Rows() const { return rows_; }
  int CursorX() const { return cursor_x_; }
  int CursorY() const { return cursor_y_; }
  CursorShape Shape() const { return shape_; }

  // ConsoleBackend
  int VideoMode() override { return video_mode_; }
  void SetRowLayout(const RowLayout& rows) override { rows_ = rows; }
  void PutRun(int x, int y, const uint16_t* cells, int count) override;
  void SetCursor(int x, int y, CursorShape shape) override;
  void Flush() override { ++present_count_; }
  PcKey WaitKey() override;
  bool KeyWaiting() override { return !keys_.empty(); }

 private:
  int video_mode_;
  std::deque<int> keys_;
  std::vector<uint16_t> shown_;
  int present_count_ = 0;
  int cells_presented_ = 0;
  int runs_presented_ = 0;
  int cursor_x_ = 1;
  int cursor_y_ = 1;
  CursorShape shape_ = CursorShape::NORMAL;
  RowLayout rows_;
};

}  // namespace tovik::test
