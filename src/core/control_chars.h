#pragma once
// The control characters the door reads as keys and writes or finds in text,
// by name, for every layer.

inline constexpr char kNul = 0;
inline constexpr char kCtrlA = 1;  // the pause in a colour text
inline constexpr char kCtrlC = 3;
inline constexpr char kBackspace = 8;
inline constexpr char kTab = 9;
inline constexpr char kLf = '\n';
inline constexpr char kFormFeed = 12;  // clears the local window
inline constexpr char kEnter = 13;  // the Enter key types a CR
inline constexpr char kCr = '\r';
inline constexpr char kCtrlX = 24;  // erases the line typed so far
inline constexpr char kCtrlZ = 0x1A;  // the end of a DOS text file
inline constexpr char kEsc = 27;
inline constexpr char kDel = 127;
