#pragma once
#include <cstdint>
#include <string>

// Operations on the system's short strings: bytes of code page 437, at most 255 of them.
// Blanks are characters 9, 10, 13 and 32; a word is a maximal run of non-blanks. Widths and
// counts are 0 to 255, and no result is longer than 255 characters: a longer argument is read
// as its first 255 characters (UpperString changes all of its argument).
namespace tovik {

inline constexpr std::size_t SHORT_STRING_MAX = 255;

bool IsBlank(char c);
void UpperString(std::string& s);  // a-z only
std::string PadLeft(const std::string& s, uint8_t width, char fill);
std::string PadRight(const std::string& s, uint8_t width, char fill);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string Trim(const std::string& s);
std::string RepeatChar(char c, uint8_t count);
// The first limit characters of s, or all of s when it is shorter (limit is any length, for
// fields of fixed size).
std::string Cut(std::string s, std::size_t limit);
uint8_t WordCount(const std::string& s);
std::string NthWord(const std::string& s, uint8_t n);

// Up to count characters of text from the 0-based position from; empty past its end, so a
// screen row shorter than the goal label still gives its colour sequences their places. Not a
// short-string operation: text may be of any length.
std::string TextSlice(const std::string& text, std::size_t from,
                      std::size_t count = std::string::npos);

}  // namespace tovik
