// Key codes as PollKey and WaitKey return them: an ordinary key is its one
// character; an extended key is the character 0 followed by its scan code.
#pragma once

#include <cstdint>
#include <string>

namespace plat::key {

inline std::string Extended(std::uint8_t scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}
inline const std::string kUp = Extended(72);
inline const std::string kDown = Extended(80);
inline const std::string kLeft = Extended(75);
inline const std::string kRight = Extended(77);
inline const std::string kHome = Extended(71);
inline const std::string kEnd = Extended(79);
inline const std::string kPageUp = Extended(73);
inline const std::string kPageDown = Extended(81);
inline const std::string kInsert = Extended(82);
inline const std::string kDelete = Extended(83);
// Function key n (1-12): F1-F10 are scan codes 59-68, F11 and F12 are 133 and 134.
inline std::string Function(int n) {
  return Extended(static_cast<std::uint8_t>(n <= 10 ? 58 + n : 122 + n));
}
inline const std::string kF1 = Function(1);
inline const std::string kF10 = Function(10);
inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kSpace = " ";

}  // namespace plat::key
