#include "platform/terminal/key_decoder.h"

#include <cassert>

#include "platform/base/cp437.h"

namespace tovik {
namespace {

constexpr char ESC = '\x1B';
// A sequence longer than this is garbage; it is dropped rather than buffered for ever.
constexpr std::size_t MAX_SEQUENCE = 64;

constexpr PcKey Extended(uint8_t scan) { return PcKey{0, scan}; }

// One escape sequence, without its leading ESC.
struct KeySequence {
  std::string_view Bytes;
  PcKey Key;
};

const std::vector<KeySequence> KEY_SEQUENCES = {
    // xterm, tmux, screen, the Linux console: normal cursor keys
    {"[A", Extended(SCAN_UP)},
    {"[B", Extended(SCAN_DOWN)},
    {"[C", Extended(SCAN_RIGHT)},
    {"[D", Extended(SCAN_LEFT)},
    {"[H", Extended(SCAN_HOME)},
    {"[F", Extended(SCAN_END)},
    // application cursor keys (after smkx), keypad Enter
    {"OA", Extended(SCAN_UP)},
    {"OB", Extended(SCAN_DOWN)},
    {"OC", Extended(SCAN_RIGHT)},
    {"OD", Extended(SCAN_LEFT)},
    {"OH", Extended(SCAN_HOME)},
    {"OF", Extended(SCAN_END)},
    {"OM", PcKey{CHAR_ENTER, 0}},
    // VT220 editing keys: the Linux console, tmux, screen (1~ 4~), xterm (2~ 3~ 5~ 6~)
    {"[1~", Extended(SCAN_HOME)},
    {"[2~", Extended(SCAN_INS)},
    {"[3~", Extended(SCAN_DEL)},
    {"[4~", Extended(SCAN_END)},
    {"[5~", Extended(SCAN_PGUP)},
    {"[6~", Extended(SCAN_PGDN)},
    // rxvt Home and End
    {"[7~", Extended(SCAN_HOME)},
    {"[8~", Extended(SCAN_END)},
    // function keys: xterm (OP..OS, [15~..), rxvt and PuTTY ([11~..[14~), Linux console ([[A..)
    {"OP", Extended(SCAN_F1)},
    {"OQ", Extended(SCAN_F1 + 1)},
    {"OR", Extended(SCAN_F1 + 2)},
    {"OS", Extended(SCAN_F1 + 3)},
    {"[11~", Extended(SCAN_F1)},
    {"[12~", Extended(SCAN_F1 + 1)},
    {"[13~", Extended(SCAN_F1 + 2)},
    {"[14~", Extended(SCAN_F1 + 3)},
    {"[15~", Extended(SCAN_F1 + 4)},
    {"[17~", Extended(SCAN_F1 + 5)},
    {"[18~", Extended(SCAN_F1 + 6)},
    {"[19~", Extended(SCAN_F1 + 7)},
    {"[20~", Extended(SCAN_F1 + 8)},
    {"[21~", Extended(SCAN_F1 + 9)},
    {"[[A", Extended(SCAN_F1)},
    {"[[B", Extended(SCAN_F1 + 1)},
    {"[[C", Extended(SCAN_F1 + 2)},
    {"[[D", Extended(SCAN_F1 + 3)},
    {"[[E", Extended(SCAN_F1 + 4)},
};

}  // namespace

KeyDecoder::KeyDecoder() = default;

void KeyDecoder::AddSequence(std::string_view bytes, PcKey key) {
  if (bytes.size() < 2 || bytes.size() > MAX_SEQUENCE || bytes[0] != ESC) {
    return;
  }
  extra_.emplace_back(std::string(bytes.substr(1)), key);
}

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Decode(false);
}

void KeyDecoder::Elapse(std::chrono::milliseconds since_last_byte) {
  if (since_last_byte >= ESCAPE_DELAY) {
    Decode(true);
  }
}

PcKey KeyDecoder::NextKey() {
  assert(!keys_.empty());
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Decode(bool expired) {
  while (!pending_.empty()) {
    const auto byte = static_cast<uint8_t>(pending_[0]);
    if (byte == static_cast<uint8_t>(ESC)) {
      after_cr_ = false;
      if (DecodeEscape(expired) == Match::PARTIAL) {
        return;
      }
    } else if (byte >= 0x80) {
      after_cr_ = false;
      if (DecodeUtf8(expired) == Match::PARTIAL) {
        return;
      }
    } else {
      pending_.erase(0, 1);
      // A telnet-style Enter arrives as CR LF or CR NUL: one key, not two.
      const bool enter_tail = after_cr_ && (byte == '\n' || byte == 0);
      after_cr_ = byte == '\r';
      if (enter_tail) {
        continue;
      }
      switch (byte) {
        case 0:  // Ctrl-@ (Ctrl-Space) is an extended key on the PC
          keys_.push_back(Extended(SCAN_CTRL_AT));
          break;
        case '\n':
          keys_.push_back(PcKey{CHAR_ENTER, 0});
          break;
        case 0x7F:
          keys_.push_back(PcKey{CHAR_BACKSPACE, 0});
          break;
        default:
          keys_.push_back(PcKey{byte, 0});
      }
    }
  }
}

KeyDecoder::Match KeyDecoder::DecodeEscape(bool expired) {
  const std::string_view rest = std::string_view(pending_).substr(1);
  if (rest.empty()) {
    if (!expired) {
      return Match::PARTIAL;
    }
    pending_.erase(0, 1);
    keys_.push_back(PcKey{CHAR_ESC, 0});
    return Match::COMPLETE;
  }
  std::size_t length = 0;  // of the sequence after ESC, 0 while unfinished
  // A lone "ESC O" or "ESC [" that stays alone was Alt with the letter, not a sequence.
  const bool introducer = (rest[0] == '[' || rest[0] == 'O') && !(expired && rest.size() == 1);
  if (!introducer) {
    // ESC and another key at once: Alt with a letter or digit, else the two keys.
    const char c = rest[0];  // before the erase moves what rest sees
    pending_.erase(0, 1);
    if (c >= 'a' && c <= 'z') {
      pending_.erase(0, 1);
      keys_.push_back(Extended(SCAN_ALT_LETTER[c - 'a']));
    } else if (c >= 'A' && c <= 'Z') {
      pending_.erase(0, 1);
      keys_.push_back(Extended(SCAN_ALT_LETTER[c - 'A']));
    } else if (c >= '0' && c <= '9') {
      pending_.erase(0, 1);
      keys_.push_back(Extended(SCAN_ALT_DIGIT[c - '0']));
    } else {
      keys_.push_back(PcKey{CHAR_ESC, 0});
    }
    return Match::COMPLETE;
  }
  if (rest[0] == '[') {
    // CSI: parameters and intermediates (0x20..0x3F), then a final byte (0x40..0x7E). The
    // Linux console's function keys put one letter after "[[".
    std::size_t i = 1;
    if (i < rest.size() && rest[i] == '[') {
      if (rest.size() > 2) {
        length = 3;
      }
    } else {
      while (i < rest.size() && i < MAX_SEQUENCE && rest[i] >= 0x20 && rest[i] <= 0x3F) {
        ++i;
      }
      if (i == MAX_SEQUENCE) {
        // Overlong: drop its first bytes, the same however the input was cut into reads.
        pending_.erase(0, 1 + MAX_SEQUENCE);
        return Match::COMPLETE;
      }
      if (i < rest.size()) {
        length = i + 1;
      }
    }
  } else if (rest.size() > 1) {  // SS3: one letter after "ESC O"
    length = 2;
  }
  if (length == 0) {
    if (!expired) {
      return Match::PARTIAL;
    }
    // Cut off: drop what came, so later keys still get through.
    pending_.erase(0, 1 + rest.size());
    return Match::COMPLETE;
  }
  if (rest[length - 1] < 0x20 || rest[length - 1] > 0x7E) {
    // A control byte broke the sequence: drop the sequence up to it; it is a key itself.
    pending_.erase(0, length);
    return Match::COMPLETE;
  }
  EmitSequence(rest.substr(0, length));
  pending_.erase(0, 1 + length);
  return Match::COMPLETE;
}

void KeyDecoder::EmitSequence(std::string_view after_escape) {
  std::string key(after_escape);
  // ESC [ 1 ; 5 A (Ctrl-Up) and ESC [ 3 ; 2 ~ (Shift-Del): the key without its modifiers.
  const std::size_t semicolon = key.find(';');
  if (key.size() >= 3 && key[0] == '[' && semicolon != std::string::npos) {
    std::string number = key.substr(1, semicolon - 1);
    const char final_byte = key.back();
    key = final_byte == '~' ? "[" + number + "~" : std::string("[") + final_byte;
  }
  for (const auto& [bytes, pc] : extra_) {
    if (bytes == key) {
      keys_.push_back(pc);
      return;
    }
  }
  for (const KeySequence& row : KEY_SEQUENCES) {
    if (row.Bytes == key) {
      keys_.push_back(row.Key);
      return;
    }
  }
  // Unknown sequences (mouse reports, keys the PC lacks) are dropped whole.
}

KeyDecoder::Match KeyDecoder::DecodeUtf8(bool expired) {
  const auto lead = static_cast<uint8_t>(pending_[0]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    pending_.erase(0, 1);  // not a lead byte
    return Match::COMPLETE;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= pending_.size()) {
      if (!expired) {
        return Match::PARTIAL;
      }
      pending_.erase(0, i);
      return Match::COMPLETE;
    }
    const auto next = static_cast<uint8_t>(pending_[i]);
    if ((next & 0xC0) != 0x80) {
      pending_.erase(0, i);  // broken: the byte that broke it starts the next key
      return Match::COMPLETE;
    }
    code = (code << 6) | (next & 0x3F);
  }
  pending_.erase(0, length);
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
    return Match::COMPLETE;
  }
  const int b = UnicodeToCp437(code);
  if (b >= 0) {
    keys_.push_back(PcKey{static_cast<uint8_t>(b), 0});
  }
  return Match::COMPLETE;
}

}  // namespace tovik
