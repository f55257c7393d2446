// The screen model: what an 80x25 Shift-JIS text screen with a 640x400
// graphics plane shows, independent of any terminal. The terminal front end
// shows it; tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/types.h"

namespace plat {

struct Cell {
  std::uint8_t byte = ' ';
  // 0 single-byte character, 1 first half of a double-byte character, 2 second half.
  std::uint8_t half = 0;
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;

  ScreenModel();

  // Services (rows and columns count from 1).
  void MoveCursor(std::optional<int> row, std::optional<int> column = std::nullopt,
                  std::optional<int> visible = std::nullopt);
  void SetColour(int foreground, int background);
  void ClearScreen();  // text plane blank in the current colours, graphics cleared, cursor 1,1
  void ResetOutputWindow();
  void SelectDisplayMode(int mode);
  void DrawBox(int x1, int y1, int x2, int y2);  // unfilled one-pixel rectangle, colour 6
  void PrintText(std::string_view sjisText, bool lineEnd = false);
  void PrintInteger(long long value);
  void PrintPicture(std::string_view picture, Currency value);

  // Formatting used by PrintInteger / PrintPicture, without printing.
  static std::string FormatInteger(long long value);
  static std::string FormatPicture(std::string_view picture, Currency value);

  // Queries.
  const Cell& At(int row, int column) const;
  std::string Bytes(int row, int column = 1, int count = kCols) const;  // Shift-JIS bytes
  std::string Utf8(int row, int column = 1, int count = kCols) const;
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorCol_; }
  bool CursorVisible() const { return cursorVisible_; }
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }
  int DisplayMode() const { return mode_; }
  // Colour of the pixel, or -1 when nothing is drawn there.
  int Pixel(int x, int y) const;
  // The whole graphics plane as Pixel gives it, rows from the top.
  const std::array<std::int8_t, kWidth * kHeight>& Pixels() const { return pixels_; }
  // Plain-text picture of the whole screen: 25 text rows in UTF-8, then the
  // colours of each row, for readable test failures and headless dumps.
  std::string Dump() const;
  // Increases on every change; the front end redraws only when it moved.
  std::uint64_t Generation() const { return generation_; }

 private:
  void PutByte(std::uint8_t b, std::uint8_t half);
  void NewLine();
  void ScrollUp();
  void WrapIfPending();
  void Touch() { ++generation_; }

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  std::array<std::int8_t, kWidth * kHeight> pixels_{};
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = true;
  int fg_ = 7;
  int bg_ = 0;
  int mode_ = 0;
  // Column 80 has been written: the next character goes to column 1 below
  // (a full row 25 scrolls only when something follows it).
  bool wrapPending_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace plat
