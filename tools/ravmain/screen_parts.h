// The pieces every screen of the stand-in main program is made of: its
// colours, a title, a key bar, a note under the menu, and padded columns.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/text/sjis.h"
#include "tools/ravmain/texts.h"

namespace ravmain {

inline constexpr plat::ColourPair kNormal{7, 0};   // white on black
inline constexpr plat::ColourPair kTitle{0, 6};    // black on yellow
inline constexpr plat::ColourPair kKeyBar{0, 3};   // black on magenta
inline constexpr plat::ColourPair kMessage{0, 5};  // black on cyan

void At(int row, int column, std::string_view text);
// Row 25 in the key bar's colours, 79 columns.
void KeyBar(std::string_view text);
// A cleared screen with the title at row 1, column 3.
void Title(std::string_view text);
// Row 21, column 3, in the message colours, with the error number when not 0.
void ShowNote(std::string_view text, int number = 0);
// Shift-JIS text filled with blanks to `width` bytes, on the left when `right`.
std::string Padded(std::string_view sjisText, std::size_t width, bool right);
std::string Number(long long value, std::size_t width);
// A screen of the data file: its title, and the data directory below it.
void DataFileScreen(Text title, Text dataLabel);
// A screen's failure: its title, the note with the error number, and a key
// back to the menu.
void ShowFailure(Text title, Text note, int number);

// A fixed-width text field of a record, as it stands.
template <std::size_t N>
std::string_view View(const std::array<char, N>& field) {
  return {field.data(), N};
}
// Shift-JIS text as a field of N bytes (blank-filled, no character cut).
template <std::size_t N>
std::array<char, N> FixedField(std::string_view sjisText) {
  const std::string fixed = sjis::FixedWhole(sjisText, N);
  std::array<char, N> field{};
  std::copy_n(fixed.begin(), N, field.begin());
  return field;
}

}  // namespace ravmain
