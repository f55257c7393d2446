#include "importer/review.h"

#include <cstddef>
#include <string_view>

#include "importer/globals.h"
#include "importer/texts.h"
#include "platform/console/console.h"

namespace stmtimp {

namespace {

// ＪＡバンクデータの表示
constexpr std::string_view kTitle =
    "\x82i\x82`\x83o\x83\x93\x83N\x83"
    "f\x81[\x83^\x82\xCC\x95\x5C\x8E\xA6";
// ＮＯ　月 日　　摘要             　　　収入　　　支出
constexpr std::string_view kHeader =
    "\x82m\x82n\x81@\x8C\x8E \x93\xFA\x81@\x81@\x93"
    "E\x97v             \x81@\x81@\x81@\x8E\xFB\x93\xFC\x81@\x81@\x81@\x8Ex\x8Fo";

constexpr int kFirstListRow = 4;
constexpr int kMarkColumn = 11;
constexpr int kEmptyRowColumn = 9;
constexpr std::size_t kEmptyRowWidth = 70;  // columns 9 to 78
constexpr std::size_t kAmountFiller = 9;
// Last column a line can reach (a withdrawal ends in column 62).
constexpr int kLineEndColumn = 62;
constexpr int kInBookColumn = 64;

void PrintAmount(plat::Currency amount) {
  if (amount > plat::Currency{}) {
    plat::PrintPicture("###,###,###", amount);
  } else {
    plat::PrintText(std::string(kAmountFiller, ' '));
  }
}

void DrawLine(const StatementLine& line, bool marked, bool cursorLine, int row) {
  plat::MoveCursor(row, kMarkColumn);
  plat::SetColour(7, 0);
  plat::PrintText(marked ? "*" : " ");
  if (cursorLine) {
    plat::SetColour(0, 7);
  } else {
    plat::SetColour(7, 0);
  }
  plat::MoveCursor(row, 12);
  plat::PrintPicture("###", plat::Currency::FromUnits(line.lineNo));
  plat::PrintText(" ");
  plat::MoveCursor(row, 16);
  plat::PrintPicture("##", plat::Currency::FromUnits(line.month));
  plat::PrintText(" ");
  plat::MoveCursor(row, 19);
  plat::PrintPicture("##", plat::Currency::FromUnits(line.day));
  plat::PrintText("  ");
  plat::PrintText(std::string_view(line.description.data(), line.description.size()));
  plat::PrintText(" ");
  PrintAmount(line.receipt);
  plat::PrintText(" ");
  PrintAmount(line.payment);
  // A line without either amount ends in column 60; the two columns behind it
  // would otherwise keep the end of an amount drawn there before. They are
  // blanked in normal colours, as a freshly cleared row shows them.
  const int column = plat::Screen().CursorColumn();
  if (column <= kLineEndColumn) {
    plat::SetColour(7, 0);
    plat::PrintText(std::string(static_cast<std::size_t>(kLineEndColumn - column + 1), ' '));
  }
}

}  // namespace

void DrawReviewPage(const StatementList& list, std::int16_t cursorRow, std::int16_t pageTop,
                    const std::vector<bool>* inBook) {
  plat::MoveCursor(1, 10);
  plat::SetColour(0, 6);
  plat::PrintText(kTitle);
  plat::MoveCursor(3, 10);
  plat::SetColour(7, 0);
  plat::PrintText(kHeader);
  for (int r = 0; r < kPageRows; ++r) {
    const std::size_t slot = static_cast<std::size_t>(pageTop + r);
    const int row = kFirstListRow + r;
    if (slot < list.size() && list[slot].lineNo > 0) {
      DrawLine(list[slot], SelectionMarks.at(slot) == -1, r == cursorRow, row);
      // The hint stands in the blank columns between the payment and the frame.
      const bool flagged = inBook != nullptr && slot < inBook->size() && (*inBook)[slot];
      plat::MoveCursor(row, kInBookColumn);
      plat::SetColour(flagged ? 6 : 7, 0);
      plat::PrintText(flagged ? TextOf(Text::kInBookMark) : "  ");
    } else {
      plat::MoveCursor(row, kEmptyRowColumn);
      plat::SetColour(7, 0);
      plat::PrintText(std::string(kEmptyRowWidth, ' '));
    }
  }
}

}  // namespace stmtimp
