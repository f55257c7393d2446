#include "importer/opening.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/texts.h"
#include "platform/console/console.h"
#include "platform/console/function_keys.h"
#include "platform/console/keys.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/free_cells.h"
#include "shared/genkin.h"
#include "shared/handover.h"

namespace stmtimp {
namespace {

constexpr std::string_view kAmountPicture = "###,###,###";

template <std::size_t N>
void PrintField(const std::array<char, N>& field) {
  plat::PrintText(std::string_view(field.data(), N));
}

void DrawSummaryBox() { plat::DrawBox(1, 206, 560, 258); }

// The row of the economic cash book nearest the end of the genidx order, or
// an empty row (NO 0) when the book has none: the walk back from the last row
// of genidx to the first economic one, which the store does inside the engine.
// Channel 1 is closed on every way out, so that the next run of the screen
// can open the table again.
rav::CashBookRow LastEconomicRow() {
  rav::CashBookRow found;
  const int ch = rav::kCashBookChannel;
  rav::OpenCashBook(rav::HandOver().DataDirectory + std::string(rav::kDataFileName), ch);
  try {
    plat::isam::SelectIndex(ch, rav::kGenIndex);
    plat::isam::MoveToLastHolding(
        ch, rav::kBookField,
        std::span(reinterpret_cast<const std::uint8_t*>(rav::EconomicBook().data()),
                  rav::EconomicBook().size()));
    if (!plat::isam::IsAtEnd(ch) && !plat::isam::IsBeforeFirst(ch)) {
      rav::CashBookRecord record{};
      plat::isam::RetrieveRow(ch, record);
      found = rav::FromRecord(record);
    }
  } catch (const plat::DosError&) {
    try {
      plat::isam::CloseTable(ch);
    } catch (const plat::DosError&) {
      // the error being reported is the first one
    }
    throw;
  }
  plat::isam::CloseTable(ch);
  return found;
}

void PrintRow(const rav::CashBookRow& row) {
  plat::PrintInteger(row.NO);
  plat::PrintInteger(row.TUK);
  plat::PrintInteger(row.HIN);
  plat::PrintInteger(row.BUM);
  PrintField(row.KAM);
  plat::PrintText(" ");
  PrintField(row.TEK);
  plat::PrintText(" ");
  plat::PrintPicture(kAmountPicture, row.NYU);
  plat::PrintText(" ");
  plat::PrintPicture(kAmountPicture, row.SYU);
  plat::MoveCursor(16, 35, 0);
  PrintField(row.BIK);
}

}  // namespace

void RunOpeningScreen() {
  const rav::HandOverBlock& block = rav::HandOver();

  plat::MoveCursor(1, 12);
  plat::SetColour(colours::kTitle);
  plat::PrintText(TextOf(Text::kOpeningTitle));
  plat::SetColour(colours::kNormal);

  plat::MoveCursor(3, 1);
  plat::PrintText(TextOf(Text::kOpeningIntro1), true);
  plat::PrintText(TextOf(Text::kOpeningIntro2));
  plat::PrintText(TextOf(Text::kOpeningIntro3));

  plat::DrawBox(1, 110, 480, 150);
  plat::MoveCursor(6, 2);
  plat::SetColour(colours::kTitle);
  plat::PrintText(TextOf(Text::kDataInfoTitle));
  plat::MoveCursor(8, 2);
  plat::SetColour(colours::kNormal);
  plat::PrintText(TextOf(Text::kDirectoryLabel));
  plat::PrintText(block.DataDirectory);
  plat::MoveCursor(9, 2);
  plat::PrintText(TextOf(Text::kFiscalYearLabel));
  PrintField(block.FiscalEra);
  plat::PrintInteger(block.FiscalYear);
  plat::PrintText(TextOf(Text::kYearSuffix));
  plat::PrintText(TextOf(Text::kOwnerLabel));
  PrintField(block.OwnerName);

  plat::MoveCursor(25, 1);
  plat::SetColour(colours::kKeyBar);
  plat::PrintText(TextOf(Text::kOpeningKeys));
  plat::SetColour(colours::kNormal);

  DrawSummaryBox();
  plat::MoveCursor(12, 2);
  plat::SetColour(colours::kTitle);
  plat::PrintText(TextOf(Text::kLastEntryTitle));

  plat::Present();  // the walk may wait for a lock, or take long on a large file
  const rav::CashBookRow row = LastEconomicRow();

  DrawSummaryBox();
  plat::SetColour(colours::kNormal);
  plat::MoveCursor(14, 1);
  plat::PrintText(TextOf(Text::kLastEntryHeader));

  plat::MoveCursor(15, 1, 0);
  if (row.NO != 0) {
    PrintRow(row);
  } else {
    plat::MoveCursor(15, 5);
    plat::PrintText(TextOf(Text::kNoEntryYet));
  }

  plat::SetColour(colours::kNormal);
  plat::MoveCursor(18, 1);
  plat::PrintText(TextOf(Text::kFileFormatNote1));
  plat::PrintText(TextOf(Text::kFileFormatNote2));
  // Where the terminal keeps F10: the key that stands for it, right of the title.
  if (rav::cells::Additions()) {
    plat::ShowFunctionKeyHint(rav::cells::kOpeningKeyHint.firstRow,
                              rav::cells::kOpeningKeyHint.firstColumn, false, true);
  }

  for (;;) {
    const std::string key = plat::PollKey();
    if (key == plat::key::kF10) {
      ImporterState = state::kChooseFile;
      return;
    }
    if (key == plat::key::kEsc) {
      ImporterState = state::kBackToMainProgram;
      return;
    }
  }
}

}  // namespace stmtimp
