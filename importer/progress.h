// A sign of life for work that may take long (reading a large download
// file): once it has run for half a second, a line
// on a row the screen leaves blank says what is being done and how far it
// has got; it goes when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "importer/texts.h"

namespace stmtimp {

class ProgressLine {
 public:
  static constexpr std::chrono::milliseconds kQuiet{500};  // nothing shown before this
  static constexpr std::chrono::milliseconds kEvery{100};  // then at most this often

  // The line stands at row, column and reads "<what> <done> <unit>".
  ProgressLine(int row, int column, Text what, Text unit);
  // Blanks the line when it was shown.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // How far the work has got; cheap enough to call for every row or block.
  void Update(std::uint64_t done);
  bool Shown() const { return width_ > 0; }

 private:
  void Draw(const std::string& text);

  int row_;
  int column_;
  Text what_;
  Text unit_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_{};
  int width_ = 0;  // columns the line took, 0 while not shown
};

}  // namespace stmtimp
