// Key codes handed to DoKey. Printable characters arrive as their character
// code (a letter as typed, Enter as 13, Space as 32, Escape as 27); the other
// keys get the numbers below.
#pragma once

namespace tk::key {

inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kLineFeed = 10;
inline constexpr int kEnter = 13;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kDelete = 127;

inline constexpr int kUp = 301;
inline constexpr int kDown = 302;
inline constexpr int kRight = 303;
inline constexpr int kLeft = 304;
inline constexpr int kPageUp = 305;
inline constexpr int kPageDown = 306;
inline constexpr int kLineHome = 307;
inline constexpr int kLineEnd = 308;
inline constexpr int kHome = 309;
inline constexpr int kEnd = 310;
inline constexpr int kInsert = 311;
inline constexpr int kBackTab = 312;

// F1 is 331, F4 334, ... F12 342.
inline constexpr int kF1 = 331;
inline constexpr int F(int n) { return kF1 + n - 1; }
inline constexpr int kF4 = F(4);

}  // namespace tk::key
