/*
 * Writes the line console's bytes to a Windows descriptor. WriteOutput sends console text down one
 * of two paths and passes everything else on unchanged with WriteFile. Prepared sets the console
 * up once and records in the caller's LineOutputState whether it reads SGR sequences itself. If it
 * does, the text goes out whole through WriteWide; if not, WriteTranslated cuts it at the escapes
 * and Obey carries the sequences out through the console API.
 */
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/terminal/line_console_host.h"

namespace tovik::host {

namespace {

// ANSI colour order (red is 1) back to the console's, which is the PC's (blue is 1).
constexpr WORD ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A fresh state holds -1, which is INVALID_HANDLE_VALUE; WriteOutput turns that handle away, so
// the first write finds a mismatch in Prepared.
HANDLE HandleIn(const LineOutputState& state) { return reinterpret_cast<HANDLE>(state.Handle); }

// The console behind handle, prepared once for the line console's output: its VT processing
// switched on where it can be, its user's colours kept for a reset.
LineOutputState& Prepared(HANDLE handle, LineOutputState& out) {
  if (HandleIn(out) != handle) {
    out = LineOutputState{};
    out.Handle = reinterpret_cast<std::intptr_t>(handle);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
      // When the mode cannot be set, Vt ends up false and Obey carries out the sequences instead.
      out.Vt = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
               SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT |
                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle, &info)) {
      out.Normal = info.wAttributes;
    }
  }
  return out;
}

void WriteWide(HANDLE handle, std::string_view utf8) {
  if (utf8.empty()) {
    return;
  }
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  // UTF-16 needs no more units than UTF-8 has bytes (3 bytes give 1 unit, 4 give 2), so a buffer
  // of size units is enough.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size);
  DWORD written = 0;
  if (n > 0) {
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(n), &written, nullptr);
  }
}

void ClearConsole(HANDLE handle, WORD attributes) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) {
    return;
  }
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(handle, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(handle, attributes, cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(handle, COORD{0, 0});
}

// A console without VT processing: the line console's own sequences (SGR colours, clear,
// home) done through the console API.
void Obey(const LineOutputState& out, std::string_view params, char final) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  WORD attributes =
      GetConsoleScreenBufferInfo(HandleIn(out), &info) ? info.wAttributes : out.Normal;
  if (final == 'J') {
    ClearConsole(HandleIn(out), attributes);
    return;
  }
  if (final == 'H') {
    SetConsoleCursorPosition(HandleIn(out), COORD{0, 0});
    return;
  }
  if (final != 'm') {
    return;
  }
  std::size_t start = 0;
  // The <= lets empty parameters through once as value 0, so a bare ESC[m resets. With Normal at
  // 7, "0;91" gives 7, then 0 | 8 | 4 = 12; numbers not handled below change nothing.
  while (start <= params.size()) {
    std::size_t end = params.find(';', start);
    if (end == std::string_view::npos) {
      end = params.size();
    }
    int value = 0;
    for (const char c : params.substr(start, end - start)) {
      value = value * 10 + (c - '0');
    }
    if (value == 0) {
      attributes = out.Normal;
    } else if (value >= 30 && value <= 37) {
      // The mask keeps the background and drops the old foreground with its bright bit.
      attributes = static_cast<WORD>((attributes & 0xF0) | ANSI_TO_PC[value - 30]);
    } else if (value >= 90 && value <= 97) {
      attributes = static_cast<WORD>((attributes & 0xF0) | 8 | ANSI_TO_PC[value - 90]);
    }
    start = end + 1;
  }
  SetConsoleTextAttribute(HandleIn(out), attributes);
}

void WriteTranslated(const LineOutputState& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t escape = bytes.find('\x1b');
    WriteWide(HandleIn(out), bytes.substr(0, escape));
    if (escape == std::string_view::npos) {
      return;
    }
    bytes.remove_prefix(escape + 1);
    // An escape without '[' is dropped, and what follows it is written as text.
    if (bytes.empty() || bytes[0] != '[') {
      continue;
    }
    std::size_t end = 1;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
      ++end;
    }
    // A sequence cut off by the end of bytes is dropped, not kept for the next call, so callers
    // must pass each one whole.
    if (end == bytes.size()) {
      return;
    }
    Obey(out, bytes.substr(1, end - 1), bytes[end]);
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace

bool IsTerminal(int fd) {
  DWORD mode = 0;
  const HANDLE handle = HandleOf(fd);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Console output is best effort: a closed or full stdout must not stop the run.
void WriteOutput(int fd, std::string_view bytes, bool terminal, LineOutputState& state) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    return;
  }
  DWORD mode = 0;
  // terminal may be forced on for a descriptor that is no console; GetConsoleMode then fails and
  // the bytes go out through WriteFile.
  if (terminal && GetConsoleMode(handle, &mode)) {
    const LineOutputState& out = Prepared(handle, state);
    if (out.Vt) {
      WriteWide(handle, bytes);
    } else {
      WriteTranslated(out, bytes);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

}  // namespace tovik::host
