#pragma once
#include <cstdint>
#include <string>

#include "common/graph_canvas.h"
#include "common/settings_record.h"

// The AVATAR level 0 encoding and the AVATAR graph screen. Codes, as bytes: 12 clears the
// screen (the terminal's attribute becomes 3); 22, 1, a sets attribute a (0 to 127); 22, 2
// turns blinking on; 25, ch, n shows character ch n times. The screen's writer is
// WriteAvatarScreen (screen_formats.h).
namespace tovik {

inline constexpr uint8_t AVATAR_ATTRIBUTE_NORMAL = 7;

// What the terminal has been told.
struct AvatarEncoderState {
  // The attribute last selected: bits 0-3 foreground, 4-6 background, bit 7 blinking.
  uint8_t AvatarAttribute = AVATAR_ATTRIBUTE_NORMAL;
};

// state back to its start: attribute 7.
void AvatarInit(AvatarEncoderState& state);
// Colour 0 to 31 (16 and up blinking) on background 0 to 7 (only its low 3 bits count); the
// attribute is recorded in state.
std::string AvatarColor(AvatarEncoderState& state, uint8_t foreground, uint8_t background);
std::string AvatarReset(AvatarEncoderState& state);  // 22, 1, 7
// 12, then the attribute of state unless it is 3.
std::string AvatarClearScreen(const AvatarEncoderState& state);
// Runs of 4 or more equal characters become 25, ch, count; the last run also when its
// character is 128 or above.
std::string AvatarCompress(const std::string& text);

// The whole AVATAR screen of graph in the colours of record, told to a terminal in state; it
// ends with AvatarReset.
std::string AvatarScreenBytes(const GraphState& graph, const SettingsRecord& record,
                              AvatarEncoderState& state);

}  // namespace tovik
