// The opening screen: its fixed texts, colours and boxes, the last row of the
// economic cash book, and the two keys that act.
#include "importer/opening.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "importer/globals.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tests/support/drives.h"
#include "tests/support/importer_rig.h"
#include "tools/toudat/toudat.h"

namespace {

using testsupport::Sjis;
using toudat::MakeRow;

constexpr char kOther1[] = "現金出納簿";
constexpr char kOther2[] = "預金出納簿";

// Fixture for running the whole opening screen against a real data file on a temporary drive. A
// test builds the table with CreateWith, may change the hand-over block, then calls Show and
// inspects the screen model and ImporterState. Every test must create the file itself, since SetUp
// only makes its directory.
class OpeningScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = drives_.MakeDir("C:\\RAV\\DATA") / "TOU.DAT";
    rav::HandOver() = testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, "見本　太郎");
    // Starts at a value other than the two the tests expect (2 after F10, 5 after ESC), so a
    // screen that never sets the state cannot pass.
    stmtimp::ImporterState = 1;
  }

  // genidx as the data-file tool makes it (the book in its key), or as files
  // of the package have it (month, day and NO only).
  enum class Genidx { kWithBook, kDateAndNumber };

  void CreateWith(const std::vector<rav::CashBookRow>& rows, Genidx genidx = Genidx::kWithBook) {
    // The file may exist from an earlier call in the same test, as in the loop over both index
    // forms; without the removal, old rows could mix with the new ones.
    std::filesystem::remove(file_);
    toudat::CreateDataFile(
        file_, {.noidx = true, .genidx = genidx == Genidx::kWithBook, .leftoverIndexes = {}});
    if (genidx == Genidx::kDateAndNumber) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
      // Made before the rows go in, so SQLite files each one as it is inserted. The index is not
      // unique: rows equal in month, day and NO stay in rowid order, which the tie case below
      // depends on.
      EXPECT_EQ(sqlite3_exec(db, "CREATE INDEX genidx ON GENKIN (TUK, HIN, NO)", nullptr, nullptr,
                             nullptr),
                SQLITE_OK);
      sqlite3_close(db);
    }
    toudat::AppendRows(file_, rows);
  }

  // Runs the screen to ESC and gives the screen it left.
  const plat::ScreenModel& Show(std::vector<std::string> keys = {plat::key::kEsc}) {
    // The key list has to end in a key that leaves the screen. The result is a reference to the
    // platform's screen, not a copy, so check it before the next run draws over it.
    run_ = testsupport::RunWithKeys(std::move(keys), [] { stmtimp::RunOpeningScreen(); });
    return plat::Screen();
  }

  // Declared first and therefore destroyed last, after the members that refer to files on the
  // drive.
  testsupport::TempDrives drives_{"C"};
  std::filesystem::path file_;
  testsupport::ProgramRun run_;
};

// Columns count Shift-JIS bytes, not characters: a full-width character takes two cells, a
// half-width kana one. The 14 characters of the no-data message, from column 5, thus cover columns
// 5 to 32.
void ExpectText(const plat::ScreenModel& screen, int row, int column, std::string_view utf8, int fg,
                int bg) {
  const std::string bytes = Sjis(utf8);
  EXPECT_EQ(screen.Bytes(row, column, static_cast<int>(bytes.size())), bytes)
      << "row " << row << " column " << column << "\n"
      << screen.Dump();
  // Colours are compared cell by cell, so both halves of a full-width character are covered.
  for (int c = column; c < column + static_cast<int>(bytes.size()); ++c) {
    EXPECT_EQ(screen.At(row, c).fg, fg) << "row " << row << " column " << c;
    EXPECT_EQ(screen.At(row, c).bg, bg) << "row " << row << " column " << c;
  }
}

// Samples both ends and the middle of each side in colour 6. The box 1,110 to 480,150 is probed at
// x = 1, 240, 480 and y = 110, 130, 150; a gap between those points would go unnoticed.
void ExpectBox(const plat::ScreenModel& screen, int x1, int y1, int x2, int y2) {
  for (int x : {x1, (x1 + x2) / 2, x2}) {
    EXPECT_EQ(screen.Pixel(x, y1), 6) << x << "," << y1;
    EXPECT_EQ(screen.Pixel(x, y2), 6) << x << "," << y2;
  }
  for (int y : {y1, (y1 + y2) / 2, y2}) {
    EXPECT_EQ(screen.Pixel(x1, y), 6) << x1 << "," << y;
    EXPECT_EQ(screen.Pixel(x2, y), 6) << x2 << "," << y;
  }
  EXPECT_EQ(screen.Pixel((x1 + x2) / 2, (y1 + y2) / 2), -1) << "boxes are not filled";
  // One pixel past the right and the bottom edge must be undrawn, which catches a box that is too
  // large.
  EXPECT_EQ(screen.Pixel(x2 + 1, y1), -1);
  EXPECT_EQ(screen.Pixel(x1, y2 + 1), -1);
}

TEST_F(OpeningScreen, EmptyTableShowsEveryFixedPartAndTheNoDataMessage) {
  CreateWith({});
  const plat::ScreenModel& s = Show();

  ExpectText(s, 1, 12, "ＪＡバンクのダウンロードファイルのインポート", 0, 6);
  EXPECT_EQ(s.At(1, 11).bg, 0);
  ExpectText(s, 3, 1, "現在設定されているＲＡＶ農業簿記のデータファイルに", 7, 0);
  ExpectText(s, 4, 1, "ＪＡバンクデータを変換入力します。入力されるデータは、経済貯金です。", 7, 0);
  ExpectText(s, 6, 2, "ＲＡＶデータ情報", 0, 6);
  ExpectText(s, 8, 2, "ディレクトリ　C:\\RAV\\DATA\\", 7, 0);
  ExpectText(s, 9, 2, "事業年度 令和 8 年度      経営主 見本　太郎      ", 7, 0);
  ExpectText(s, 12, 2, "経済貯金の最後の入力データ情報", 0, 6);
  ExpectText(s, 14, 1, "ＮＯ  月  日部門科目   摘 要                収  入      支  出", 7, 0);
  // The heading is 62 bytes long, so columns 63 to 80 must be blank.
  EXPECT_EQ(s.Bytes(14, 63, 18), std::string(18, ' '));
  ExpectText(s, 15, 5, "現在、入力データはありません", 7, 0);
  EXPECT_EQ(s.Bytes(15, 1, 4), "    ");
  ExpectText(s, 18, 1,
             "ＪＡバンクのデータファイルはアンサー形式のダウンロードファイル（拡張子ＡＰＩ）で", 7,
             0);
  ExpectText(s, 19, 1, "行ないます。８００行まで読み込み出来ます。それ以上は分割して行ないます。",
             7, 0);
  // The two key labels take 11 and 12 bytes, the gap 6 and the blanks 48: 77 in all.
  ExpectText(s, 25, 1, "＜次=f.10＞＜中止=ESC＞    　" + std::string(48, ' '), 0, 3);
  EXPECT_EQ(s.At(25, 78).bg, 0) << "the key bar ends in column 77";
  EXPECT_FALSE(s.CursorVisible());

  ExpectBox(s, 1, 110, 480, 150);
  ExpectBox(s, 1, 206, 560, 258);
  EXPECT_EQ(stmtimp::ImporterState, 5);
}

// The owner's field is 16 bytes wide: the 10-byte name in the test above is followed by 6 blanks,
// and an empty name leaves all 16.
TEST_F(OpeningScreen, BlankOwnerShowsSixteenBlanks) {
  CreateWith({});
  rav::HandOver() = testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "平成", 31, "");
  const plat::ScreenModel& s = Show();
  ExpectText(s, 9, 2, "事業年度 平成 31 年度      経営主 " + std::string(16, ' '), 7, 0);
}

struct RowCase {
  const char* name;
  std::vector<rav::CashBookRow> rows;
  std::string row15;  // UTF-8, from column 1; empty: the no-data message
  std::string row16;  // UTF-8, from column 35
};

class LastEconomicRow : public OpeningScreen, public ::testing::WithParamInterface<RowCase> {};

// Each case runs with both index forms and must show the same row, so the result may not depend on
// the book being part of the key.
TEST_P(LastEconomicRow, IsTheOneNearestTheEndOfGenidx) {
  for (const Genidx genidx : {Genidx::kWithBook, Genidx::kDateAndNumber}) {
    SCOPED_TRACE(genidx == Genidx::kWithBook ? "genidx with the book" : "genidx of the package");
    CreateWith(GetParam().rows, genidx);
    const plat::ScreenModel& s = Show();
    if (GetParam().row15.empty()) {
      ExpectText(s, 15, 5, "現在、入力データはありません", 7, 0);
    } else {
      ExpectText(s, 15, 1, GetParam().row15, 7, 0);
      ExpectText(s, 16, 35, GetParam().row16, 7, 0);
    }
  }
}

// NO, month, day and department each print with a blank on either side and no padding, so later
// columns shift with the digits: the description starts in column 18 for " 2  4  10  3 ", but in
// 19 for " 12  4  15  0 ". In the tie case all four rows share one key in the package's index;
// read from the end, ﾀﾞｲ4 comes first and must be passed over as another book's row to reach ﾀﾞｲ3.
INSTANTIATE_TEST_SUITE_P(
    Rows, LastEconomicRow,
    ::testing::Values(
        RowCase{"OtherBooksOnly",
                {MakeRow(1, 4, 1, "種苗代", 0, 5000, kOther1),
                 MakeRow(2, 4, 2, "農協へ預入", 0, 10000, kOther2)},
                "",
                ""},
        RowCase{"EconomicRowsThenOtherBooks",
                {MakeRow(1, 4, 1, "前期繰越", 120000, 0),
                 MakeRow(2, 4, 10, "ﾋﾘｮｳﾀﾞｲ", 0, 8800, "経済出納簿", 3, "511", "肥料費", "北支店"),
                 MakeRow(3, 4, 11, "軽油代", 0, 2400, kOther1),
                 MakeRow(4, 4, 12, "利息", 15, 0, kOther2)},
                // NO, month, day, department as numbers; account; description;
                // receipt and payment in 11 columns each.
                std::string(" 2  4  10  3 511 ") + "ﾋﾘｮｳﾀﾞｲ" + std::string(11, ' ') + " " +
                    "          0" + " " + "      8,800",
                "北支店            "},
        // genidx orders by date: the highest NO is not the latest entry
        RowCase{"LatestDateNotHighestNumber",
                {MakeRow(1, 4, 20, "ﾃﾞﾝｷﾘｮｳ", 0, 5000, "経済出納簿", 0, "", "", "最新"),
                 MakeRow(2, 4, 3, "ﾋﾘｮｳﾀﾞｲ", 0, 8800)},
                std::string(" 1  4  20  0 ") + "   " + " " + "ﾃﾞﾝｷﾘｮｳ" + std::string(11, ' ') +
                    " " + "          0" + " " + "      5,000",
                "最新" + std::string(14, ' ')},
        // Rows of the same date and NO: the one inserted last, whatever the
        // rows of other books around it
        RowCase{"TiesTakeTheLastInserted",
                {MakeRow(5, 6, 1, "ﾀﾞｲ1", 0, 100, kOther2),
                 MakeRow(5, 6, 1, "ﾀﾞｲ2", 0, 200, "経済出納簿", 0, "", "", "古"),
                 MakeRow(5, 6, 1, "ﾀﾞｲ3", 0, 300, "経済出納簿", 0, "", "", "新"),
                 MakeRow(5, 6, 1, "ﾀﾞｲ4", 0, 400, kOther1)},
                std::string(" 5  6  1  0 ") + "   " + " " + "ﾀﾞｲ3" + std::string(14, ' ') + " " +
                    "          0" + " " + "        300",
                "新" + std::string(16, ' ')},
        RowCase{"SevenDigitReceiptAndZeroPayment",
                {MakeRow(12, 4, 15, "米代金", 1234567, 0, "経済出納簿", 0, "401")},
                std::string(" 12  4  15  0 401 ") + "米代金" + std::string(12, ' ') + " " +
                    "  1,234,567" + " " + "          0",
                std::string(18, ' ')}),
    testsupport::CaseName{});

TEST_F(OpeningScreen, OnlyF10AndEscAct) {
  CreateWith({});
  Show(
      {plat::key::kEnter, plat::key::kF1, "a", plat::key::kSpace, plat::key::kUp, plat::key::kEsc});
  EXPECT_EQ(stmtimp::ImporterState, 5);

  // The state is still 5 from the run before, so 2 can only come from F10.
  Show({plat::key::kEnter, plat::key::kF1, plat::key::kF10});
  EXPECT_EQ(stmtimp::ImporterState, 2);
}

TEST_F(OpeningScreen, ChannelOneIsFreeAgainAfterTheWalkFails) {
  // Calls the tool directly because CreateWith gives the table a genidx in either form; here its
  // absence is what makes the walk fail.
  toudat::CreateDataFile(file_, {.noidx = true, .genidx = false, .leftoverIndexes = {}});
  EXPECT_THROW(Show(), plat::DosError);
  // Opens the same table on the screen's own channel number, which shows that the channel was
  // released while the error passed through.
  plat::isam::OpenTable("C:\\RAV\\DATA\\TOU.DAT", rav::kCashBookTable, rav::kCashBookChannel,
                        rav::CashBookLayout());
  plat::isam::CloseTable(rav::kCashBookChannel);
}

}  // namespace
