/*
 * Keeps the text cells, the graphics plane, the cursor and the colours of the screen in memory,
 * and changes them the way a PC text screen would. Printed text goes byte by byte into the cells,
 * with wrapping and scrolling decided just before a byte is stored. Public operations that change
 * something raise the generation count, by which a front end sees that it must redraw. The private
 * steps leave that to their caller, so one print counts once however many cells it fills.
 */
#include "platform/console/screen.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/sjis.h"

namespace plat {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// The value -1 means nothing drawn; the zeros the array starts with would read as pixels of colour
// 0.
ScreenModel::ScreenModel() { pixels_.fill(-1); }

void ScreenModel::MoveCursor(std::optional<int> row, std::optional<int> column,
                             std::optional<int> visible) {
  const int oldRow = cursorRow_, oldCol = cursorCol_;
  const bool oldVisible = cursorVisible_, oldWrap = wrapPending_;
  if (row) cursorRow_ = Clamp(*row, 1, kRows);
  if (column) cursorCol_ = Clamp(*column, 1, kCols);
  // Naming a position drops the pending wrap even when the cursor stays put: after a write to
  // column 80, moving to column 80 again makes the next byte overwrite it instead of going to the
  // next row.
  if (row || column) wrapPending_ = false;
  if (visible) cursorVisible_ = *visible != 0;
  // A polling loop hides the cursor on every pass: only a change is news for
  // the front end, or it would redraw (and write to the terminal) every pass.
  if (cursorRow_ != oldRow || cursorCol_ != oldCol || cursorVisible_ != oldVisible ||
      wrapPending_ != oldWrap) {
    Touch();
  }
}

void ScreenModel::SetColour(int foreground, int background) {
  // Only the low three bits count, so 9 is stored as 1. Comparing the masked values keeps a
  // repeated request from causing a redraw.
  if (fg_ == (foreground & 7) && bg_ == (background & 7)) return;
  fg_ = foreground & 7;
  bg_ = background & 7;
  Touch();
}

void ScreenModel::ClearScreen() {
  const Cell blank{' ', 0, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  for (auto& row : cells_) row.fill(blank);
  pixels_.fill(-1);
  cursorRow_ = 1;
  cursorCol_ = 1;
  wrapPending_ = false;
  Touch();
}

void ScreenModel::ResetOutputWindow() {
  // The output window is always the whole screen.
}

void ScreenModel::SelectDisplayMode(int mode) {
  mode_ = mode;
  Touch();
}

void ScreenModel::DrawBox(int x1, int y1, int x2, int y2) {
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  // Clips each point by itself, so a box partly off the plane still shows the part of its outline
  // that lies inside.
  auto plot = [this](int x, int y) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) pixels_[y * kWidth + x] = 6;
  };
  for (int x = left; x <= right; ++x) {
    plot(x, top);
    plot(x, bottom);
  }
  for (int y = top; y <= bottom; ++y) {
    plot(left, y);
    plot(right, y);
  }
  Touch();
}

void ScreenModel::ScrollUp() {
  // Moving forwards is correct for these overlapping ranges because each row is read before it is
  // overwritten. The graphics plane does not scroll with the text.
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  const Cell blank{' ', 0, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  cells_[kRows - 1].fill(blank);
}

void ScreenModel::NewLine() {
  wrapPending_ = false;
  cursorCol_ = 1;
  if (cursorRow_ == kRows) {
    ScrollUp();
  } else {
    ++cursorRow_;
  }
}

void ScreenModel::WrapIfPending() {
  if (wrapPending_) NewLine();
}

// Writes one byte at the cursor and moves it on. Writing over half of a
// double-byte character blanks its other half.
void ScreenModel::PutByte(std::uint8_t b, std::uint8_t half) {
  // Must come before the row is looked up: the wrap can change cursorRow_, and the byte would
  // otherwise land in the old row.
  WrapIfPending();
  auto& row = cells_[cursorRow_ - 1];
  const int i = cursorCol_ - 1;
  Cell& cell = row[i];
  // A first half written over a first half leaves the neighbour alone, since its own second half
  // follows at once. Otherwise the orphan is blanked: with a character in columns 10-11, printing
  // another at 9-10 puts a second half on column 10 and blanks 11.
  if (cell.half == 1 && half != 1 && i + 1 < kCols) {
    row[i + 1].byte = ' ';
    row[i + 1].half = 0;
  }
  if (cell.half == 2 && half != 2 && i > 0) {
    row[i - 1].byte = ' ';
    row[i - 1].half = 0;
  }
  cell = Cell{b, half, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  // The cursor stays on column 80 after filling it; only the flag tells a filled last column from
  // one still free.
  if (cursorCol_ == kCols) {
    wrapPending_ = true;
  } else {
    ++cursorCol_;
  }
}

void ScreenModel::PrintText(std::string_view sjisText, bool lineEnd) {
  for (std::size_t pos = 0; pos < sjisText.size();) {
    const std::size_t len = sjis::CharLength(sjisText, pos);
    const auto b0 = static_cast<std::uint8_t>(sjisText[pos]);
    if (len == 2) {
      // The wrap has to happen before the test for column 80. With a wrap pending the cursor still
      // stands there, and the filler blank would go to column 1 of the next row, pushing the
      // character to column 2.
      WrapIfPending();
      // A double-byte character never splits: with only column 80 left, that
      // column is blanked and the character starts the next row.
      if (cursorCol_ == kCols) PutByte(' ', 0);
      PutByte(b0, 1);
      PutByte(static_cast<std::uint8_t>(sjisText[pos + 1]), 2);
    } else {
      PutByte(b0, 0);
    }
    pos += len;
  }
  // NewLine also clears a pending wrap, so a text that exactly fills a row and ends the line moves
  // down one row, not two.
  if (lineEnd) NewLine();
  Touch();
}

std::string ScreenModel::FormatInteger(long long value) {
  // Negating as unsigned keeps the most negative value correct, where a signed negation would
  // overflow.
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  // A leading sign or blank and a trailing blank: 42 gives " 42 " and -42 gives "-42 ".
  return (value < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

std::string ScreenModel::FormatPicture(std::string_view picture, Currency value) {
  // Whole units, half away from zero.
  const std::int64_t scaled = value.scaled;
  const bool negative = scaled < 0;
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(scaled)
                                                : static_cast<unsigned long long>(scaled);
  // The scaled value counts ten-thousandths: 15000 (1.5) gives 2 and 14999 gives 1. Working on the
  // magnitude makes -15000 give -2, and -4999 becomes a plain 0 without a minus.
  const unsigned long long units = magnitude / 10000 + (magnitude % 10000 >= 5000 ? 1 : 0);
  const std::string digits = std::to_string(units);
  const bool showMinus = negative && units != 0;

  // Fill from the right: digits into "#", "," only with digits on both
  // sides, then the minus sign directly before the first digit.
  std::string out(picture);
  std::size_t left = digits.size();  // digits still to place
  bool minusPlaced = !showMinus;
  // With "#,###", 1234 gives "1,234". For -12 the digits fill the last two places, the minus takes
  // the "#" before them, and the comma and first "#" become blanks. The minus may also take a
  // comma's place: -123 gives " -123". Other characters of the picture stay as they are.
  for (std::size_t i = out.size(); i-- > 0;) {
    const char p = out[i];
    if (p != '#' && p != ',') continue;
    if (left > 0 && (p == '#' || left < digits.size())) {
      out[i] = p == '#' ? digits[--left] : ',';
    } else if (left == 0 && !minusPlaced) {
      out[i] = '-';
      minusPlaced = true;
    } else {
      out[i] = ' ';
    }
  }
  // A number that does not fit shows as stars over the whole picture width, never cut short: 12345
  // in "#,###" gives "*****".
  if (left > 0 || !minusPlaced) return std::string(picture.size(), '*');
  return out;
}

void ScreenModel::PrintInteger(long long value) { PrintText(FormatInteger(value)); }

void ScreenModel::PrintPicture(std::string_view picture, Currency value) {
  PrintText(FormatPicture(picture, value));
}

const Cell& ScreenModel::At(int row, int column) const {
  // Positions off the screen give the nearest edge cell, so the reference is always valid.
  return cells_[Clamp(row, 1, kRows) - 1][Clamp(column, 1, kCols) - 1];
}

std::string ScreenModel::Bytes(int row, int column, int count) const {
  std::string out;
  const auto& cells = cells_[Clamp(row, 1, kRows) - 1];
  // The row is clamped but the columns are cut: column -1 with count 4 covers -1 to 2 and returns
  // only the bytes of columns 1 and 2.
  for (int c = std::max(column, 1); c < column + count && c <= kCols; ++c) {
    out += static_cast<char>(cells[c - 1].byte);
  }
  return out;
}

std::string ScreenModel::Utf8(int row, int column, int count) const {
  std::string out;
  const auto& cells = cells_[Clamp(row, 1, kRows) - 1];
  const int first = std::max(column, 1);
  const int last = std::min(column + count - 1, kCols);
  for (int c = first; c <= last; ++c) {
    const Cell& cell = cells[c - 1];
    // Since c counts from 1, cells[c] is the cell to the right. Both halves must lie inside the
    // range to be converted together.
    if (cell.half == 1 && c < last && cells[c].half == 2) {
      const char pair[2] = {static_cast<char>(cell.byte), static_cast<char>(cells[c].byte)};
      out += sjis::ToUtf8(std::string_view(pair, 2));
      ++c;
    } else if (cell.half == 0 && cell.byte == 0) {
      out += ' ';  // a zero byte shows as a blank, as on the PC
    } else if (cell.half != 0 || cell.byte < 0x20 || cell.byte == 0x7F) {
      // Half a character at the edge of the range, or a control byte: no picture.
      out += kReplacement;
    } else {
      out += sjis::ToUtf8(std::string_view(reinterpret_cast<const char*>(&cell.byte), 1));
    }
  }
  return out;
}

int ScreenModel::Pixel(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return -1;
  return pixels_[y * kWidth + x];
}

std::string ScreenModel::Dump() const {
  std::string out = "cursor " + std::to_string(cursorRow_) + "," + std::to_string(cursorCol_) +
                    (cursorVisible_ ? " visible" : " hidden") + ", colour " + std::to_string(fg_) +
                    " on " + std::to_string(bg_) + ", mode " + std::to_string(mode_) + "\n";
  out += "   |";
  // A ruler marking every tenth column with its tens digit, 1 at column 10 up to 8 at column 80.
  for (int c = 1; c <= kCols; ++c) out += c % 10 == 0 ? char('0' + c / 10 % 10) : ' ';
  out += "|\n";
  for (int r = 1; r <= kRows; ++r) {
    out += (r < 10 ? "0" : "") + std::to_string(r) + " |" + Utf8(r) + "|\n";
  }
  out += "colours (foreground over background):\n";
  for (int r = 1; r <= kRows; ++r) {
    std::string fg, bg;
    for (const Cell& cell : cells_[r - 1]) {
      fg += static_cast<char>('0' + cell.fg);
      bg += static_cast<char>('0' + cell.bg);
    }
    out += (r < 10 ? "0" : "") + std::to_string(r) + " |" + fg + "|\n   |" + bg + "|\n";
  }
  int lit = 0;
  for (auto p : pixels_) lit += p >= 0 ? 1 : 0;
  out += "graphics: " + std::to_string(lit) + " pixels lit\n";
  return out;
}

}  // namespace plat
