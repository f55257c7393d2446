#include "importer/review.h"

#include <cstddef>
#include <string_view>

#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/texts.h"
#include "platform/console/console.h"
#include "shared/free_cells.h"

namespace stmtimp {

namespace {

constexpr int kFirstListRow = 4;
constexpr int kMarkColumn = 11;
constexpr int kEmptyRowColumn = 9;
constexpr std::size_t kEmptyRowWidth = 70;  // columns 9 to 78
constexpr std::size_t kAmountFiller = 9;
// Last column a line can reach (a withdrawal ends in column 62).
constexpr int kLineEndColumn = 62;
constexpr int kInBookColumn = rav::cells::kReviewBesideLines.firstColumn + 1;

void PrintAmount(plat::Currency amount) {
  if (amount > plat::Currency{}) {
    plat::PrintPicture("###,###,###", amount);
  } else {
    plat::PrintText(std::string(kAmountFiller, ' '));
  }
}

void DrawLine(const StatementLine& line, bool marked, bool cursorLine, int row) {
  plat::MoveCursor(row, kMarkColumn);
  plat::SetColour(colours::kNormal);
  plat::PrintText(marked ? "*" : " ");
  plat::SetColour(cursorLine ? colours::kHighlight : colours::kNormal);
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
    plat::SetColour(colours::kNormal);
    plat::PrintText(std::string(static_cast<std::size_t>(kLineEndColumn - column + 1), ' '));
  }
}

}  // namespace

void DrawReviewPage(const StatementList& list, std::int16_t cursorRow, std::int16_t pageTop,
                    const std::vector<bool>* inBook) {
  plat::MoveCursor(1, 10);
  plat::SetColour(colours::kTitle);
  plat::PrintText(TextOf(Text::kReviewTitle));
  plat::MoveCursor(3, 10);
  plat::SetColour(colours::kNormal);
  plat::PrintText(TextOf(Text::kReviewHeader));
  for (int r = 0; r < kPageRows; ++r) {
    const std::size_t slot = static_cast<std::size_t>(pageTop) + static_cast<std::size_t>(r);
    const int row = kFirstListRow + r;
    if (slot < list.size() && list[slot].lineNo > 0) {
      DrawLine(list[slot], SelectionMarks.at(slot) == kMarked, r == cursorRow, row);
      // The hint stands in the blank columns between the payment and the frame.
      if (inBook == nullptr) continue;
      const bool flagged = slot < inBook->size() && (*inBook)[slot];
      plat::MoveCursor(row, kInBookColumn);
      plat::SetColour(flagged ? colours::kQuestion : colours::kNormal);
      plat::PrintText(flagged ? TextOf(Text::kInBookMark) : "  ");
    } else {
      plat::MoveCursor(row, kEmptyRowColumn);
      plat::SetColour(colours::kNormal);
      plat::PrintText(std::string(kEmptyRowWidth, ' '));
    }
  }
}

}  // namespace stmtimp
