#pragma once

// The code page 437 characters both programs draw with: the bars of the graphs and the menu
// background, the graph's edge, and the frames of the menu windows.
namespace tovik {

inline constexpr char FULL_BLOCK = '\xDB';        // 219
inline constexpr char RIGHT_HALF_BLOCK = '\xDE';  // 222
inline constexpr char MEDIUM_SHADE = '\xB1';      // 177

inline constexpr char LINE_VERTICAL = '\xB3';        // 179
inline constexpr char LINE_HORIZONTAL = '\xC4';      // 196
inline constexpr char CORNER_TOP_LEFT = '\xDA';      // 218
inline constexpr char CORNER_TOP_RIGHT = '\xBF';     // 191
inline constexpr char CORNER_BOTTOM_LEFT = '\xC0';   // 192
inline constexpr char CORNER_BOTTOM_RIGHT = '\xD9';  // 217
inline constexpr char TEE_DOWN = '\xC2';             // 194

// The edge of a graph, on the screens and in the preview alike.
struct RulerCharSet {
  char Vertical;
  char Corner;  // bottom left
  char Horizontal;
};
inline constexpr RulerCharSet RulerChars = {LINE_VERTICAL, CORNER_BOTTOM_LEFT, LINE_HORIZONTAL};

}  // namespace tovik
