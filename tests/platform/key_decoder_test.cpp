/*
 * Feeds terminal bytes to a KeyDecoder and checks the PC keys that come out. Bytes enter through
 * Feed in pieces of any size, time passes only when a test calls Elapse, and finished keys are
 * drained through HasKey and NextKey. Because the clock is moved by hand, the delay that settles
 * an unfinished sequence is tested without sleeping. Most behaviour is held in one table of cases;
 * the tests after it cover the exact length of the delay and sequences added at run time.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::test {
namespace {

// The keys as ReadKey hands them out: a character, or 0 and the scan code.
std::vector<int> Codes(KeyDecoder& decoder) {
  // Empties the decoder's queue, so a second call returns only keys decoded since the first.
  std::vector<int> codes;
  while (decoder.HasKey()) {
    const PcKey key = decoder.NextKey();
    codes.push_back(key.Char);
    // A key without a character takes two entries: an up arrow becomes 0, 72, while Enter is just
    // 13. Expected lists must be read with that in mind: {13, 0, 72, 13} is three keys.
    if (key.Char == 0) {
      codes.push_back(key.Scan);
    }
  }
  return codes;
}

struct DecodeCase {
  const char* name;
  // Splitting the input shows that a sequence cut at any of these points is kept until its next
  // bytes come.
  std::vector<std::string> pieces;  // fed one after another, no time passing
  // False leaves an unfinished sequence pending when the keys are compared; true makes the decoder
  // settle it first.
  bool expire;                      // the escape delay passes at the end
  std::vector<int> codes;
};

TEST(KeyDecoder, SequencesToPcKeys) {
  // A few cases are easy to break. An LF right after a CR belongs to the same Enter, even in a
  // later piece, but not once another key came between. ESC O and ESC [ may begin a longer
  // sequence, so alone they become Alt-O, or Esc and '[', only after the delay. In the overlong
  // case the 65 dropped bytes are ESC, '[' and 63 of the ones, so two ones, '~' and 'a' remain.
  const DecodeCase cases[] = {
      {"letters", {"aZ ~"}, false, {'a', 'Z', ' ', '~'}},
      {"Enter as CR", {"\r"}, false, {13}},
      {"Enter as LF", {"\n"}, false, {13}},
      {"Enter as CR LF, also split", {"\r\na\r", "\n"}, false, {13, 'a', 13}},
      {"Enter as CR NUL", {std::string("\r\0b", 3)}, false, {13, 'b'}},
      {"two Enters as LF LF and CR CR", {"\n\n\r\r"}, false, {13, 13, 13, 13}},
      {"LF after CR and an arrow is Enter", {"\r\x1b[A\n"}, false, {13, 0, 72, 13}},
      {"Backspace as DEL", {"\x7f"}, false, {8}},
      {"Backspace as BS", {"\b"}, false, {8}},
      {"Tab and Ctrl-C pass through", {"\t\x03"}, false, {9, 3}},
      {"Ctrl-@", {std::string(1, '\0')}, false, {0, 3}},
      {"xterm arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, {0, 72, 0, 80, 0, 77, 0, 75}},
      {"application arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, false, {0, 72, 0, 80, 0, 77, 0, 75}},
      {"xterm Home End", {"\x1b[H\x1b[F"}, false, {0, 71, 0, 79}},
      {"application Home End", {"\x1bOH\x1bOF"}, false, {0, 71, 0, 79}},
      {"Linux console, tmux, screen Home End", {"\x1b[1~\x1b[4~"}, false, {0, 71, 0, 79}},
      {"rxvt Home End", {"\x1b[7~\x1b[8~"}, false, {0, 71, 0, 79}},
      {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, false, {0, 82, 0, 83, 0, 73, 0, 81}},
      {"modified arrow and Del", {"\x1b[1;5A\x1b[3;2~"}, false, {0, 72, 0, 83}},
      {"function keys",
       {"\x1bOP\x1b[15~\x1b[21~\x1b[[A\x1b[11~"},
       false,
       {0, 59, 0, 63, 0, 68, 0, 59, 0, 59}},
      {"xterm F1..F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, false, {0, 59, 0, 60, 0, 61, 0, 62}},
      {"rxvt and PuTTY F1..F4",
       {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"},
       false,
       {0, 59, 0, 60, 0, 61, 0, 62}},
      {"F5..F10, 16~ skipped",
       {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
       false,
       {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
      {"Linux console F1..F5",
       {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
       false,
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"no F6 at 16~", {"\x1b[16~"}, false, {}},
      {"keypad Enter", {"\x1bOM"}, false, {13}},
      {"unknown sequences dropped", {"\x1b[99~x\x1b[<0;10;5M\x1b[Zy"}, false, {'x', 'y'}},
      {"split after ESC", {"\x1b", "[A"}, false, {0, 72}},
      {"split inside", {"\x1b[", "5", "~"}, false, {0, 73}},
      {"split SS3", {"\x1bO", "B"}, false, {0, 80}},
      {"lone Esc waits", {"\x1b"}, false, {}},
      {"lone Esc after the delay", {"\x1b"}, true, {27}},
      {"Esc Esc", {"\x1b\x1b"}, true, {27, 27}},
      {"Esc then arrow", {"\x1b\x1b[A"}, false, {27, 0, 72}},
      {"Alt letters and digit",
       {"\x1bx\x1bQ\x1b"
        "1"},
       false,
       {0, 45, 0, 16, 0, 120}},
      {"Alt letter split after ESC", {"\x1b", "b"}, false, {0, 48}},
      {"Esc and punctuation", {"\x1b."}, false, {27, '.'}},
      {"Alt-O alone", {"\x1bO"}, true, {0, 24}},
      {"Esc [ alone", {"\x1b["}, true, {27, '['}},
      {"cut CSI dropped after the delay", {"\x1b[1;"}, true, {}},
      {"CSI broken by a control byte", {"\x1b[1\r"}, false, {13}},
      {"CSI broken by ESC", {"\x1b[1\x1b[B"}, false, {0, 80}},
      {"long CSI dropped whole", {"\x1b[" + std::string(60, '1') + "~a"}, false, {'a'}},
      // 65 bytes (ESC and 64) are dropped; what follows is typed text again
      {"overlong CSI cut", {"\x1b[" + std::string(65, '1') + "~a"}, false, {'1', '1', '~', 'a'}},
      {"UTF-8 to code page 437", {"\xc3\xa4\xe2\x96\x88\xc3\x9f"}, false, {0x84, 0xDB, 0xE1}},
      {"UTF-8 split", {"\xe2", "\x94", "\x80"}, false, {0xC4}},
      {"UTF-8 unmappable ignored",
       {"\xe2\x82\xac"
        "a\xf0\x9f\x98\x80"
        "b"},
       false,
       {'a', 'b'}},
      {"glyph of a control code ignored", {"\xe2\x99\xa5"}, false, {}},
      {"stray continuation bytes",
       {"\x80\xbf"
        "a"},
       false,
       {'a'}},
      {"invalid lead bytes",
       {"\xc0\xaf\xf8"
        "a"},
       false,
       {'a'}},
      {"broken UTF-8 keeps the next key",
       {"\xc3"
        "a"},
       false,
       {'a'}},
      {"cut UTF-8 dropped after the delay", {"\xe2\x94"}, true, {}},
      {"surrogate dropped",
       {"\xed\xa0\x80"
        "a"},
       false,
       {'a'}},
      {"overlong UTF-8 dropped",
       {"\xe0\x81\x81"
        "a"},
       false,
       {'a'}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, so pending bytes or a remembered CR cannot leak into the next.
    KeyDecoder decoder;
    for (const std::string& piece : c.pieces) {
      decoder.Feed(piece);
    }
    if (c.expire) {
      decoder.Elapse(ESCAPE_DELAY);
    }
    EXPECT_EQ(Codes(decoder), c.codes);
    // Whatever the case left pending, one full delay must settle it. For "lone Esc waits" the keys
    // are compared while Esc is still held back, and this step then releases it.
    decoder.Elapse(ESCAPE_DELAY);
    EXPECT_FALSE(decoder.Incomplete());
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheWholeEscapeDelay) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  // At 199 of the 200 milliseconds the Esc is still undecided: no key yet, but Incomplete()
  // reports that something is pending.
  decoder.Elapse(ESCAPE_DELAY - std::chrono::milliseconds(1));
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Feed("[B");  // the rest arrives within the delay
  // The late bytes join the waiting ESC to make one down arrow, with no separate Esc key before
  // it.
  EXPECT_EQ(Codes(decoder), (std::vector<int>{0, 80}));
  decoder.Feed("\x1b");
  decoder.Elapse(ESCAPE_DELAY);
  EXPECT_EQ(Codes(decoder), (std::vector<int>{27}));
  // The checks above are relative to the constant, so they would pass with another value; this one
  // pins it.
  EXPECT_EQ(ESCAPE_DELAY, std::chrono::milliseconds(200));
}

TEST(KeyDecoder, AddedSequencesComeFirst) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[200~", PcKey{0, SCAN_INS});
  decoder.AddSequence("\x1bOw", PcKey{0, SCAN_END});
  decoder.AddSequence("\x1b[1~", PcKey{0, SCAN_INS});  // the table says Home
  decoder.AddSequence("x", PcKey{0, SCAN_UP});         // not an escape sequence: ignored
  // The added sequences give 82, 79 and again 82, where the built-in table would give 71 for the
  // third. The x stays a plain character because its entry was ignored, and ESC [ 4 ~, which was
  // not added, still comes from the table as 79.
  decoder.Feed("\x1b[200~\x1bOw\x1b[1~x\x1b[4~");
  EXPECT_EQ(Codes(decoder), (std::vector<int>{0, 82, 0, 79, 0, 82, 'x', 0, 79}));
}

}  // namespace
}  // namespace tovik::test
