// The review page drawn cell for cell: title, header, list rows with marks,
// pictures and fillers, the cursor line's colours, empty rows.
#include "importer/review.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/globals.h"
#include "platform/console/console.h"
#include "platform/text/sjis.h"
#include "tests/support/importstep_lines.h"

namespace stmtimp {
namespace {

constexpr std::int64_t U = 10000;

class ReviewPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateProgramData();
    plat::UseScriptedKeys({});
    plat::SetColour(7, 0);
    plat::ClearScreen();
  }
  static const plat::ScreenModel& S() { return plat::Screen(); }
  // Colours of the columns first to last of a row, as "fg/bg" when all agree,
  // else "mixed".
  static std::string Colours(int row, int first, int last) {
    const plat::Cell& c = S().At(row, first);
    for (int col = first; col <= last; ++col) {
      if (S().At(row, col).fg != c.fg || S().At(row, col).bg != c.bg) return "mixed";
    }
    return std::to_string(c.fg) + "/" + std::to_string(c.bg);
  }

  StatementList list_ = StatementList(kStatementSlots);
};

TEST_F(ReviewPageTest, RowsCellForCell) {
  list_[1] = testsupport::StatementLineOf(1, 4, 5, "普通預金利息", 1234567 * U, 0);
  list_[2] = testsupport::StatementLineOf(2, 12, 31, "ﾃﾞﾝｷﾀﾞｲ", 0, 3500 * U);
  list_[3] = testsupport::StatementLineOf(3, 1, 1, "ｶﾞｽ代", -120 * U, 0);
  list_[4] = testsupport::StatementLineOf(4, 1, 2, "端数", 15 * U + 5000, 0);
  SelectionMarks[2] = -1;
  DrawReviewPage(list_, 1, 1);

  EXPECT_EQ(S().Utf8(1, 10, 22), "ＪＡバンクデータの表示");
  EXPECT_EQ(Colours(1, 10, 31), "0/6");
  EXPECT_EQ(S().Utf8(3, 10, 52), "ＮＯ　月 日　　摘要             　　　収入　　　支出");
  EXPECT_EQ(Colours(3, 10, 61), "7/0");

  struct Row {
    int row;
    std::string text;  // columns 11 to 62
  };
  const std::vector<Row> rows = {
      {4, "   1  4  5  普通預金利息         1,234,567          "},
      {5, "*  2 12 31  ﾃﾞﾝｷﾀﾞｲ                            3,500"},
      {6, "   3  1  1  ｶﾞｽ代                                   "},
      {7, "   4  1  2  端数                        16          "},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(S().Utf8(r.row, 11, 52), r.text) << "row " << r.row;
  }
  // The receipt in columns 42 to 52, the withdrawal in 52 to 62.
  EXPECT_EQ(S().Utf8(4, 42, 11), "  1,234,567");
  EXPECT_EQ(S().Utf8(5, 42, 10), std::string(10, ' '));
  EXPECT_EQ(S().Utf8(5, 52, 11), "      3,500");

  // The mark column in normal colours, the cursor line (row 5) highlighted
  // from column 12 to its end, every other line in normal colours.
  EXPECT_EQ(Colours(5, 11, 11), "7/0");
  EXPECT_EQ(Colours(5, 12, 62), "0/7");
  EXPECT_EQ(Colours(4, 11, 62), "7/0");
  EXPECT_EQ(Colours(6, 11, 62), "7/0");

  // Empty rows: 70 blanks from column 9.
  for (int row = 8; row <= 18; ++row) {
    EXPECT_EQ(S().Utf8(row, 9, 70), std::string(70, ' ')) << "row " << row;
    EXPECT_EQ(Colours(row, 9, 78), "7/0");
  }
}

TEST_F(ReviewPageTest, PageShowsTheSlotsFromPageTop) {
  for (int k = 1; k <= 800; ++k)
    list_[static_cast<std::size_t>(k)] = testsupport::StatementLineOf(k, 1, 1, "A", U, 0);
  SelectionMarks[800] = -1;
  DrawReviewPage(list_, 14, 786);
  EXPECT_EQ(S().Utf8(4, 11, 4), " 786");
  EXPECT_EQ(S().Utf8(18, 11, 4), "*800");
  EXPECT_EQ(Colours(18, 12, 62), "0/7");
}

TEST_F(ReviewPageTest, RedrawLeavesNothingOfTheFormerPage) {
  for (int k = 1; k <= 16; ++k) {
    list_[static_cast<std::size_t>(k)] =
        testsupport::StatementLineOf(k, 1, 1, "ﾃｽﾄ", 0, 987654321 * U);
  }
  list_[2] = testsupport::StatementLineOf(2, 1, 1, "ﾃｽﾄ", 0, 0);
  DrawReviewPage(list_, 0, 1);
  EXPECT_EQ(S().Utf8(5, 52, 11), "           ");
  DrawReviewPage(list_, 0, 2);
  // Line 2 (no amount) now stands on row 4 where line 1's amount was.
  EXPECT_EQ(S().Utf8(4, 11, 52), "   2  1  1  ﾃｽﾄ                                     ");
  EXPECT_EQ(S().Utf8(5, 52, 11), "987,654,321");
}

TEST_F(ReviewPageTest, AmountTooWideKeepsItsColumns) {
  const plat::Currency wide{1234567890 * U};
  list_[1] = testsupport::StatementLineOf(1, 1, 1, "A", wide.scaled, 0);
  list_[2] = testsupport::StatementLineOf(2, 1, 1, "A", 0, wide.scaled);
  DrawReviewPage(list_, 5, 1);
  const std::string shown = plat::ScreenModel::FormatPicture("###,###,###", wide);
  ASSERT_EQ(shown.size(), 11u);
  EXPECT_EQ(S().Bytes(4, 42, 11), shown);
  EXPECT_EQ(S().Bytes(4, 53, 10), std::string(10, ' '));
  EXPECT_EQ(S().Bytes(5, 52, 11), shown);
}

}  // namespace
}  // namespace stmtimp
