// The screen's generation moves only when the screen changed: the terminal
// front end sends output whenever it moved, and every polling loop hides the
// cursor on each pass.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/console/screen.h"

namespace {

using plat::ScreenModel;

struct Case {
  const char* what;
  std::function<void(ScreenModel&)> op;
  bool moves;
};

TEST(ScreenGeneration, MovesOnlyWhenSomethingChanged) {
  // Every case starts from: cursor at 5,7 hidden, colour 7 on 0.
  const Case cases[] = {
      {"hiding the hidden cursor",
       [](ScreenModel& s) { s.MoveCursor(std::nullopt, std::nullopt, 0); }, false},
      {"moving to where the cursor is", [](ScreenModel& s) { s.MoveCursor(5, 7); }, false},
      {"setting the colours in force", [](ScreenModel& s) { s.SetColour(7, 0); }, false},
      {"colour numbers taken modulo 8", [](ScreenModel& s) { s.SetColour(15, 8); }, false},
      {"showing the cursor", [](ScreenModel& s) { s.MoveCursor(std::nullopt, std::nullopt, 1); },
       true},
      {"moving the cursor a row", [](ScreenModel& s) { s.MoveCursor(6); }, true},
      {"moving the cursor a column", [](ScreenModel& s) { s.MoveCursor(std::nullopt, 8); }, true},
      {"a new foreground", [](ScreenModel& s) { s.SetColour(0, 0); }, true},
      {"a new background", [](ScreenModel& s) { s.SetColour(7, 6); }, true},
      {"printing a blank", [](ScreenModel& s) { s.PrintText(" "); }, true},
      {"clearing the screen", [](ScreenModel& s) { s.ClearScreen(); }, true},
  };
  for (const Case& c : cases) {
    ScreenModel s;
    s.MoveCursor(5, 7, 0);
    s.SetColour(7, 0);
    const auto before = s.Generation();
    c.op(s);
    EXPECT_EQ(s.Generation() != before, c.moves) << c.what;
  }
}

TEST(ScreenGeneration, ColumnEightyThenTheSamePositionStillEndsTheWrap) {
  // After column 80 is written the next character goes to the next row; a
  // MoveCursor to the same cell ends that, which is a change of state.
  ScreenModel s;
  s.MoveCursor(1, 80);
  s.PrintText("x");
  const auto before = s.Generation();
  s.MoveCursor(1, 80);
  s.PrintText("y");
  EXPECT_GT(s.Generation(), before);
  EXPECT_EQ(s.At(1, 80).byte, 'y');
}

}  // namespace
