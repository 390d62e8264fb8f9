#pragma once
#include <cstdint>
#include <string>

#include "common/settings_record.h"

// The AVATAR level 0 encoding and the AVATAR graph screen. Codes, as bytes: 12 clears the
// screen (the terminal's attribute becomes 3); 22, 1, a sets attribute a (0 to 127); 22, 2
// turns blinking on; 25, ch, n shows character ch n times.
namespace tovik {

// The attribute last selected: bits 0-3 foreground, 4-6 background, bit 7 blinking.
uint8_t AvatarAttribute();

// The program's start state: attribute 7. Tests call it to start afresh.
void AvatarInit();
// Colour 0 to 31 (16 and up blinking) on background 0 to 7 (only its low 3 bits count).
std::string AvatarColor(uint8_t foreground, uint8_t background);
std::string AvatarReset();        // 22, 1, 7
std::string AvatarClearScreen();  // 12, then the current attribute unless it is 3
// Runs of 4 or more equal characters become 25, ch, count; the last run also when its
// character is 128 or above.
std::string AvatarCompress(const std::string& text);

// The whole AVATAR screen of the current graph (graph_canvas.h); it ends with AvatarReset.
std::string AvatarScreenBytes(const SettingsRecord& record);

// Writes the current graph (graph_canvas.h) to OutputPath + base + "AVT" through its own
// SCREEN_BUFFER_SIZE BufferedText, replacing the old file atomically. A failure ends the
// program (ExitWithReport).
void WriteAvatarScreen(const std::string& base, const SettingsRecord& record);

}  // namespace tovik
