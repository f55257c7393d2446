#include "importer/opening.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "importer/globals.h"
#include "platform/console/console.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/console/keys.h"
#include "platform/text/sjis.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"

namespace stmtimp {
namespace {

constexpr std::string_view kAmountPicture = "###,###,###";

void Print(std::string_view utf8, bool lineEnd = false) {
  plat::PrintText(sjis::FromUtf8(utf8), lineEnd);
}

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

  plat::MoveCursor(1, 12);
  plat::SetColour(0, 6);
  Print("ＪＡバンクのダウンロードファイルのインポート");
  plat::SetColour(7, 0);

  plat::MoveCursor(3, 1);
  Print("現在設定されているＲＡＶ農業簿記のデータファイルに", true);
  Print("ＪＡバンクデータを変換入力します。");
  Print("入力されるデータは、経済貯金です。");

  plat::DrawBox(1, 110, 480, 150);
  plat::MoveCursor(6, 2);
  plat::SetColour(0, 6);
  Print("ＲＡＶデータ情報");
  plat::MoveCursor(8, 2);
  plat::SetColour(7, 0);
  Print("ディレクトリ　");
  plat::PrintText(block.DataDirectory);
  plat::MoveCursor(9, 2);
  Print("事業年度 ");
  PrintField(block.FiscalEra);
  plat::PrintInteger(block.FiscalYear);
  Print("年度");
  Print("      経営主 ");
  PrintField(block.OwnerName);

  plat::MoveCursor(25, 1);
  plat::SetColour(0, 3);
  Print("＜次=f.10＞＜中止=ESC＞" + std::string(4, ' ') + "　" + std::string(48, ' '));
  plat::SetColour(7, 0);

  DrawSummaryBox();
  plat::MoveCursor(12, 2);
  plat::SetColour(0, 6);
  Print("経済貯金の最後の入力データ情報");

  plat::Present();  // the walk may wait for a lock, or take long on a large file
  const rav::CashBookRow row = LastEconomicRow();

  DrawSummaryBox();
  plat::SetColour(7, 0);
  plat::MoveCursor(14, 1);
  Print("ＮＯ");
  Print("  月");
  Print("  日");
  Print("部門");
  Print("科目");
  Print("   摘 要");
  Print("                収  入");
  Print("      支  出");

  plat::MoveCursor(15, 1, 0);
  if (row.NO != 0) {
    PrintRow(row);
  } else {
    plat::MoveCursor(15, 5);
    Print("現在、入力データはありません");
  }

  plat::SetColour(7, 0);
  plat::MoveCursor(18, 1);
  Print("ＪＡバンクのデータファイルはアンサー形式のダウンロードファイル（拡張子ＡＰＩ）で");
  Print("行ないます。８００行まで読み込み出来ます。それ以上は分割して行ないます。");

  for (;;) {
    const std::string key = plat::PollKey();
    if (key == plat::key::kF10) {
      ImporterState = 2;
      return;
    }
    if (key == plat::key::kEsc) {
      ImporterState = 5;
      return;
    }
  }
}

}  // namespace stmtimp
