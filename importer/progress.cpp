#include "importer/progress.h"

#include <algorithm>

#include "importer/colours.h"
#include "platform/console/console.h"

namespace stmtimp {
namespace {

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

}  // namespace

ProgressLine::ProgressLine(int row, int column, Text what, Text unit)
    : row_(row),
      column_(column),
      what_(what),
      unit_(unit),
      start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
  if (width_ > 0) Draw(std::string(static_cast<std::size_t>(width_), ' '));
}

void ProgressLine::Update(std::uint64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuiet || now - lastShown_ < kEvery) return;
  lastShown_ = now;
  std::string text = TextOf(what_) + " " + Grouped(done) + " " + TextOf(unit_);
  // A shorter line than before leaves no digits behind.
  const int width = static_cast<int>(text.size());
  if (width < width_) text.append(static_cast<std::size_t>(width_ - width), ' ');
  width_ = std::max(width_, width);
  Draw(text);
  plat::Present();
}

// Draws in normal colours and leaves the cursor and colours as they were, so
// that the work's own output goes on where it stood.
void ProgressLine::Draw(const std::string& text) {
  const plat::ScreenModel& s = plat::Screen();
  const int row = s.CursorRow();
  const int column = s.CursorColumn();
  const bool visible = s.CursorVisible();
  const int fg = s.Foreground();
  const int bg = s.Background();
  plat::MoveCursor(row_, column_);
  plat::SetColour(colours::kNormal);
  plat::PrintText(text);
  plat::SetColour(fg, bg);
  plat::MoveCursor(row, column, visible ? 1 : 0);
}

}  // namespace stmtimp
