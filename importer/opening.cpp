#include "importer/opening.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/texts.h"
#include "platform/console/console.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/console/keys.h"
#include "shared/cashbook.h"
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
  plat::isam::OpenTable(rav::HandOver().DataDirectory + std::string(rav::kDataFileName),
                        rav::kCashBookTable, ch, rav::CashBookLayout());
  try {
    plat::isam::SelectIndex(ch, rav::kGenIndex);
    plat::isam::MoveToLastHolding(
        ch, rav::kBookField,
        std::span(reinterpret_cast<const std::uint8_t*>(rav::kEconomicBook.data()),
                  rav::kEconomicBook.size()));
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
  const ImporterTexts& texts = Texts();

  plat::MoveCursor(1, 12);
  plat::SetColour(colours::kTitle);
  plat::PrintText(texts.openingTitle);
  plat::SetColour(colours::kNormal);

  plat::MoveCursor(3, 1);
  plat::PrintText(texts.openingIntro1, true);
  plat::PrintText(texts.openingIntro2);
  plat::PrintText(texts.openingIntro3);

  plat::DrawBox(1, 110, 480, 150);
  plat::MoveCursor(6, 2);
  plat::SetColour(colours::kTitle);
  plat::PrintText(texts.dataInfoTitle);
  plat::MoveCursor(8, 2);
  plat::SetColour(colours::kNormal);
  plat::PrintText(texts.directoryLabel);
  plat::PrintText(block.DataDirectory);
  plat::MoveCursor(9, 2);
  plat::PrintText(texts.fiscalYearLabel);
  PrintField(block.FiscalEra);
  plat::PrintInteger(block.FiscalYear);
  plat::PrintText(texts.yearSuffix);
  plat::PrintText(texts.ownerLabel);
  PrintField(block.OwnerName);

  plat::MoveCursor(25, 1);
  plat::SetColour(colours::kKeyBar);
  plat::PrintText(texts.openingKeys);
  plat::SetColour(colours::kNormal);

  DrawSummaryBox();
  plat::MoveCursor(12, 2);
  plat::SetColour(colours::kTitle);
  plat::PrintText(texts.lastEntryTitle);

  const rav::CashBookRow row = LastEconomicRow();

  DrawSummaryBox();
  plat::SetColour(colours::kNormal);
  plat::MoveCursor(14, 1);
  plat::PrintText(texts.lastEntryHeader);

  plat::MoveCursor(15, 1, 0);
  if (row.NO != 0) {
    PrintRow(row);
  } else {
    plat::MoveCursor(15, 5);
    plat::PrintText(texts.noEntryYet);
  }

  plat::SetColour(colours::kNormal);
  plat::MoveCursor(18, 1);
  plat::PrintText(texts.fileFormatNote1);
  plat::PrintText(texts.fileFormatNote2);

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
