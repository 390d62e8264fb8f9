/*
 * Trims, pads, cuts and splits text, mostly through string_views over the caller's string that are
 * copied into a new string on return. The trimming, padding and word functions first clip their
 * input with Short, and trimming and word splitting share the same two view trimmers. UpperString,
 * Cut and TextSlice skip that clip and work on text of any length.
 */
#include "common/text_helpers.h"

#include <string_view>

#include "platform/base/ascii_case.h"

namespace tovik {

namespace {

// A short string holds at most 255 characters; longer input is read as its first 255.
std::string_view Short(const std::string& s) {
  // The view borrows the characters of s, so it must not outlive the string passed in.
  return std::string_view(s).substr(0, SHORT_STRING_MAX);
}

std::string_view TrimLeftView(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) {
    ++i;
  }
  return s.substr(i);
}

std::string_view TrimRightView(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) {
    --n;
  }
  return s.substr(0, n);
}

}  // namespace

bool IsBlank(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

void UpperString(std::string& s) {
  for (char& c : s) {
    c = AsciiUpper(c);
  }
}

std::string PadLeft(const std::string& s, uint8_t width, char fill) {
  const std::string_view text = Short(s);
  // Text that fills the width keeps its leading characters: "1234567" at width 5 gives "12345".
  // Returning here also keeps the unsigned width - text.size() below from wrapping.
  if (text.size() >= width) {
    return std::string(text.substr(0, width));
  }
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string PadRight(const std::string& s, uint8_t width, char fill) {
  const std::string_view text = Short(s);
  if (text.size() >= width) {
    return std::string(text.substr(0, width));
  }
  return std::string(text) + std::string(width - text.size(), fill);
}

std::string TrimLeft(const std::string& s) { return std::string(TrimLeftView(Short(s))); }

std::string TrimRight(const std::string& s) { return std::string(TrimRightView(Short(s))); }

std::string Trim(const std::string& s) {
  return std::string(TrimLeftView(TrimRightView(Short(s))));
}

std::string RepeatChar(char c, uint8_t count) { return std::string(count, c); }

std::string Cut(std::string s, std::size_t limit) {
  if (s.size() > limit) {
    s.resize(limit);
  }
  return s;
}

uint8_t WordCount(const std::string& s) {
  const std::string_view text = TrimLeftView(TrimRightView(Short(s)));
  // Cannot overflow: 255 characters hold at most 128 words separated by single blanks.
  uint8_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    ++count;
    while (i < text.size() && !IsBlank(text[i])) {
      ++i;
    }
    while (i < text.size() && IsBlank(text[i])) {
      ++i;
    }
  }
  return count;
}

std::string NthWord(const std::string& s, uint8_t n) {
  const std::string_view text = TrimLeftView(TrimRightView(Short(s)));
  if (text.empty() || n == 0) {
    return std::string();
  }
  std::size_t i = 0;
  // Each pass skips one word and the blanks after it. For "ab  cd" and n = 2, one pass moves i
  // from 0 to 4, the start of "cd".
  for (uint8_t skipped = 1; skipped < n; ++skipped) {
    while (i < text.size() && !IsBlank(text[i])) {
      ++i;
    }
    while (i < text.size() && IsBlank(text[i])) {
      ++i;
    }
    if (i >= text.size()) {
      return std::string();
    }
  }
  std::size_t end = i;
  while (end < text.size() && !IsBlank(text[end])) {
    ++end;
  }
  return std::string(text.substr(i, end - i));
}

std::string TextSlice(const std::string& text, std::size_t from, std::size_t count) {
  // substr throws when from is beyond the end, so the position is checked first.
  return from < text.size() ? text.substr(from, count) : std::string();
}

}  // namespace tovik
