#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Code page 437, the PC's character set, and Unicode: what each byte shows as on a terminal
// (the glyphs of the control characters included), and what a typed character stands for.
namespace tovik {

// The Unicode character that shows byte b. Byte 0 shows as a blank (U+0020).
char32_t Cp437ToUnicode(uint8_t b);
// The byte of code page 437 that shows as c, or -1 when there is none. Only printable bytes
// are given back (32 to 126 and 128 to 255): the glyphs of bytes 1 to 31 and 127 would read
// as control keys, so typing them gives -1 too.
int UnicodeToCp437(char32_t c);
// c encoded as UTF-8 into out (at least 4 bytes); returns the byte count (0 for an invalid c).
int EncodeUtf8(char32_t c, char* out);
// A file name's bytes as the wide characters of a Windows name: ASCII as it is (the control
// bytes too), the other bytes as the characters they show.
std::wstring Cp437ToWide(std::string_view name);

}  // namespace tovik
