/*
 * Draws the common pieces of the program's text screens through the console calls. Title clears
 * the screen, so whatever At, ShowNote and KeyBar put there has to come after it. Title, KeyBar
 * and ShowNote each switch to their own colours and set kNormal again before they return, so text
 * printed next comes out in the normal colours.
 */
#include "tools/ravmain/screen_parts.h"

#include "platform/text/sjis.h"
#include "shared/handover.h"

namespace ravmain {

void At(int row, int column, std::string_view text) {
  plat::MoveCursor(row, column);
  plat::PrintText(text);
}

void KeyBar(std::string_view text) {
  plat::MoveCursor(25, 1);
  plat::SetColour(kKeyBar);
  plat::PrintText(sjis::FixedWhole(text, 79));
  plat::SetColour(kNormal);
}

void Title(std::string_view text) {
  plat::SetColour(kNormal);
  plat::ClearScreen();
  plat::MoveCursor(1, 3, 0);
  plat::SetColour(kTitle);
  plat::PrintText(text);
  plat::SetColour(kNormal);
}

void ShowNote(std::string_view text, int number) {
  plat::MoveCursor(21, 3);
  plat::SetColour(kMessage);
  plat::PrintText(text);
  if (number != 0) plat::PrintInteger(number);
  plat::SetColour(kNormal);
}

std::string Padded(std::string_view sjisText, std::size_t width, bool right) {
  // Text as wide as the column or wider is returned whole, never cut, so it pushes the columns
  // after it to the right.
  if (sjisText.size() >= width) return std::string(sjisText);
  const std::string fill(width - sjisText.size(), ' ');
  return right ? fill + std::string(sjisText) : std::string(sjisText) + fill;
}

std::string Number(long long value, std::size_t width) {
  return Padded(std::to_string(value), width, true);
}

void ShowFailure(Text title, Text note, int number) {
  DataFileScreen(title, Text::kUndoData);
  ShowNote(TextOf(note), number);
  KeyBar(TextOf(Text::kBackToMenu));
  plat::WaitKey();
}

void DataFileScreen(Text title, Text dataLabel) {
  Title(TextOf(title));
  At(3, 3, TextOf(dataLabel));
  plat::PrintText(rav::HandOver().DataDirectory);
}

}  // namespace ravmain
