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
inline const std::string kF1 = Extended(59);
inline const std::string kF10 = Extended(68);
inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kSpace = " ";

}  // namespace plat::key
