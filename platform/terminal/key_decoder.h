#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/console_backend.h"

// The keyboard: bytes from a terminal decoded into PC keys.
//
// Terminals send a key as one byte, as UTF-8, or as an escape sequence (ESC [ A for Up, and
// the variants xterm, the Linux console, tmux, screen and rxvt send). The sequences are one
// table of rows (key_decoder.cpp); the decoder cuts the input into sequences, looks them up and
// normalises: extended keys become 0 and the PC scan code (modifiers, as in ESC [ 1 ; 5 A, are
// taken off, so a modified arrow is the arrow), Enter 13, Backspace 8, a lone Esc
// 27 once the escape delay has passed without a further byte. Typed characters map to code
// page 437; characters it lacks, unknown sequences and invalid UTF-8 are dropped.
namespace tovik {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key:
// long enough for Alt with a letter whose two bytes a slow link delivers 100 ms apart, short
// enough that Esc alone still answers at once to the eye.
inline constexpr std::chrono::milliseconds ESCAPE_DELAY{200};

class KeyDecoder {
 public:
  KeyDecoder();

  // Adds a sequence (with its leading ESC), e.g. from the terminal's own description; it
  // takes precedence over the table, so a terminal that gives a known sequence another key
  // gets its own key. Ignored unless it starts with ESC.
  void AddSequence(std::string_view bytes, PcKey key);

  // Bytes as they arrive, in any pieces.
  void Feed(std::string_view bytes);
  // The time since the last byte fed: once it reaches ESCAPE_DELAY, an unfinished sequence
  // is resolved (a lone ESC is Esc; a cut sequence or UTF-8 character is dropped).
  void Elapse(std::chrono::milliseconds since_last_byte);

  bool HasKey() const { return !keys_.empty(); }
  PcKey NextKey();  // precondition: HasKey()
  // True while bytes wait for the rest of a sequence (then Elapse decides).
  bool Incomplete() const { return !pending_.empty(); }

 private:
  enum class Match { COMPLETE, PARTIAL };
  void Decode(bool expired);
  // Each recogniser consumes from pending_ and returns COMPLETE, or PARTIAL (nothing taken).
  Match DecodeEscape(bool expired);
  Match DecodeUtf8(bool expired);
  void EmitSequence(std::string_view after_escape);

  std::string pending_;
  bool after_cr_ = false;  // the last byte taken was a carriage return
  std::deque<PcKey> keys_;
  std::vector<std::pair<std::string, PcKey>> extra_;
};

}  // namespace tovik
