// The duplicate hint: which statement lines the economic cash book already
// holds, matched one to one, on a real TOU.DAT.
#include "importer/book_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "importer/globals.h"
#include "platform/dos/error.h"
#include "shared/handover.h"
#include "tests/support/drives.h"
#include "tests/support/importstep_lines.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace stmtimp {
namespace {

using testsupport::StatementLineOf;

constexpr std::int64_t kUnit = 10000;

StatementList ListOf(const std::vector<StatementLine>& lines) {
  StatementList list(kStatementSlots);
  for (std::size_t i = 0; i < lines.size(); ++i) list[i + 1] = lines[i];
  return list;
}

std::vector<int> Flagged(const std::vector<bool>& inBook) {
  std::vector<int> slots;
  for (std::size_t k = 0; k < inBook.size(); ++k) {
    if (inBook[k]) slots.push_back(static_cast<int>(k));
  }
  return slots;
}

class BookMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateProgramData();
    drives_.MakeDir("C:\\DATA");
    rav::HandOver().DataDirectory = "C:\\DATA\\";
  }
  std::filesystem::path Book(const std::vector<rav::CashBookRow>& rows) {
    return testsupport::MakeDataFile(drives_.Host('C') / "DATA", rows);
  }
  testsupport::TempDrives drives_{"C"};
};

TEST_F(BookMatchTest, LinesMatchRowsOfTheEconomicBookOneToOne) {
  Book({
      toudat::MakeRow(1, 5, 10, "肥料代", 0, 1200), toudat::MakeRow(2, 5, 11, "売上", 800, 0),
      toudat::MakeRow(3, 5, 12, "売上", 800, 0),                // another day
      toudat::MakeRow(4, 5, 13, "売上", 700, 0),                // another amount
      toudat::MakeRow(5, 5, 14, "売上２", 800, 0),              // another description
      toudat::MakeRow(6, 5, 15, "売上", 0, 800),                // a payment, not a receipt
      toudat::MakeRow(7, 5, 16, "売上", 800, 0, "現金出納簿"),  // another book
  });
  const StatementList list = ListOf({
      StatementLineOf(1, 5, 11, "売上", 800 * kUnit, 0),     // row 2
      StatementLineOf(2, 5, 11, "売上", 800 * kUnit, 0),     // row 2 is taken already
      StatementLineOf(3, 5, 10, "肥料代", 0, 1200 * kUnit),  // row 1
      StatementLineOf(4, 5, 13, "売上", 800 * kUnit, 0),     // row 4 differs in amount
      StatementLineOf(5, 5, 14, "売上", 800 * kUnit, 0),     // row 5 in description
      StatementLineOf(6, 5, 15, "売上", 800 * kUnit, 0),     // row 6 is a payment
      StatementLineOf(7, 5, 16, "売上", 800 * kUnit, 0),     // row 7 is another book's
      StatementLineOf(8, 6, 11, "売上", 800 * kUnit, 0),     // another month
  });
  DownloadFacts facts;
  const ReviewHints hints = LookUpHints(list, facts);
  EXPECT_EQ(hints.error, 0);
  EXPECT_THAT(Flagged(hints.inBook), ::testing::ElementsAre(1, 3));
  EXPECT_FALSE(hints.earlier);
}

TEST_F(BookMatchTest, TwoEqualRowsAnswerForTwoEqualLines) {
  Book({toudat::MakeRow(1, 5, 11, "売上", 800, 0), toudat::MakeRow(2, 5, 11, "売上", 800, 0)});
  const StatementLine line = StatementLineOf(1, 5, 11, "売上", 800 * kUnit, 0);
  const StatementList list = ListOf({line, line, line});
  EXPECT_THAT(Flagged(LookUpHints(list, {}).inBook), ::testing::ElementsAre(1, 2));
}

// The runs of the statements a look-up makes on GENKIN (along the index, the
// walks that gather the rows of a run of dates), and the steps they took
// through a whole table.
struct Traced {
  int statements = 0;
  int dateWalks = 0;
  int fullScanSteps = 0;
};

std::vector<bool> TracedLookUp(const std::filesystem::path& file, const StatementList& list,
                               BookPass pass, Traced& traced) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_trace_v2(
      db, SQLITE_TRACE_PROFILE,
      [](unsigned, void* context, void* stmt, void*) {
        auto* t = static_cast<Traced*>(context);
        auto* s = static_cast<sqlite3_stmt*>(stmt);
        if (std::string(sqlite3_sql(s)).find("GENKIN") == std::string::npos) return 0;
        t->fullScanSteps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        ++t->statements;
        if (std::string(sqlite3_sql(s)).starts_with("SELECT rowid")) ++t->dateWalks;
        return 0;
      },
      &traced);
  std::vector<bool> inBook = LinesInBook(db, list, pass);
  sqlite3_close(db);
  return inBook;
}

// A statement of a few dates goes along an index of the file, one range walk
// for each run of adjacent dates and no step through a whole table; one whose
// dates take half the year or more is compared in one pass over the table,
// one statement.
TEST_F(BookMatchTest, FewDatesGoAlongTheIndexManyReadTheTableOnce) {
  std::vector<rav::CashBookRow> rows;
  for (int no = 1; no <= 700; ++no)
    rows.push_back(toudat::MakeRow(no, 1 + no % 12, 1 + no / 12 % 28, "行", no, 0));
  const std::filesystem::path file = Book(rows);
  std::vector<StatementLine> halfYear;
  for (int d = 0; d < 183; ++d) {
    halfYear.push_back(StatementLineOf(d + 1, 1 + d / 28, 1 + d % 28, "行", 1 * kUnit, 0));
  }
  struct Case {
    const char* what;
    StatementList list;
    int walks;  // the table pass: its one statement
    bool scansTable;
  };
  const Case cases[] = {
      {"three dates apart",  // rows 25, 38 and 232
       ListOf({StatementLineOf(1, 2, 3, "行", 25 * kUnit, 0),
               StatementLineOf(2, 3, 4, "行", 38 * kUnit, 0),
               StatementLineOf(3, 5, 20, "行", 9 * kUnit, 0)}),
       3, false},
      {"adjacent dates, over a month's end",  // rows 25, 37, 325 and 2
       ListOf({StatementLineOf(1, 2, 3, "行", 25 * kUnit, 0),
               StatementLineOf(2, 2, 4, "行", 37 * kUnit, 0),
               StatementLineOf(3, 2, 28, "行", 325 * kUnit, 0),
               StatementLineOf(4, 3, 1, "行", 2 * kUnit, 0)}),
       2, false},
      {"half the year", ListOf(halfYear), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traced traced;
    const std::vector<bool> chosen = TracedLookUp(file, c.list, BookPass::kChosen, traced);
    EXPECT_EQ(c.scansTable ? traced.statements : traced.dateWalks, c.walks);
    EXPECT_TRUE(std::find(chosen.begin(), chosen.end(), true) != chosen.end());
    EXPECT_EQ(traced.fullScanSteps > 0, c.scansTable);
    Traced other;
    EXPECT_EQ(chosen, TracedLookUp(file, c.list, c.scansTable ? BookPass::kIndex : BookPass::kTable,
                                   other));
  }
}

// Either pass flags the same lines: rows of other dates, books and amounts,
// equal lines against fewer equal rows, and dates no calendar has; whatever
// the rows' numbers (close together, as a book grows, or far apart, up to
// the ends of the range, when the walk along the index puts them in order
// another way).
TEST_F(BookMatchTest, BothPassesFlagTheSameLines) {
  const std::filesystem::path file = Book({
      toudat::MakeRow(1, 5, 11, "売上", 800, 0),
      toudat::MakeRow(2, 5, 11, "売上", 800, 0),
      toudat::MakeRow(3, 5, 12, "売上", 800, 0),
      toudat::MakeRow(4, 5, 13, "肥料", 0, 300),
      toudat::MakeRow(5, 13, 0, "売上", 800, 0),
      toudat::MakeRow(6, 12, 31, "売上", 800, 0),
      toudat::MakeRow(7, 12, 31, "売上", 800, 0, "現金出納簿"),
      toudat::MakeRow(8, 1, 1, "売上", 800, 1),
  });
  const StatementLine twice = StatementLineOf(1, 5, 11, "売上", 800 * kUnit, 0);
  const StatementList list = ListOf({
      twice, twice, twice,                                 // two rows for three lines
      StatementLineOf(4, 5, 12, "売上", 800 * kUnit, 0),   // row 3
      StatementLineOf(5, 5, 13, "肥料", 0, 300 * kUnit),   // row 4
      StatementLineOf(6, 5, 13, "肥料", 300 * kUnit, 0),   // a receipt, not a payment
      StatementLineOf(7, 13, 0, "売上", 800 * kUnit, 0),   // row 5, a date no calendar has
      StatementLineOf(8, 12, 31, "売上", 800 * kUnit, 0),  // row 6, not row 7
      StatementLineOf(9, 12, 31, "売上", 800 * kUnit, 0),  // row 7 is another book's
      StatementLineOf(10, 1, 1, "売上", 800 * kUnit, 0),   // row 8 has a payment too
      StatementLineOf(11, 6, 1, "売上", 800 * kUnit, 0),   // no row that day
  });
  struct Numbering {
    const char* what;
    const char* numbers;  // of the rows numbered (NO) 1 to 8, in order
  };
  const Numbering numberings[] = {
      {"as written", "1, 2, 3, 4, 5, 6, 7, 8"},
      {"close together, out of order", "40, 3, 17, 16, 90, 2, 1, 64"},
      {"far apart, both signs",
       "-9223372036854775807, -5, 70, 71, 1099511627776, 9223372036854775807, "
       "9223372036854775806, 3377699720527872"},
  };
  for (const Numbering& n : numberings) {
    SCOPED_TRACE(n.what);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Through numbers no row has, so that no two rows meet on the way.
    const std::string renumber =
        "UPDATE GENKIN SET rowid = -1000 - NO; "
        "UPDATE GENKIN SET rowid = (SELECT value FROM json_each('[" +
        std::string(n.numbers) + "]') WHERE key = GENKIN.NO - 1)";
    ASSERT_EQ(sqlite3_exec(db, renumber.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    for (const BookPass pass : {BookPass::kIndex, BookPass::kTable, BookPass::kChosen}) {
      EXPECT_THAT(Flagged(LinesInBook(db, list, pass)), ::testing::ElementsAre(1, 2, 4, 5, 7, 8))
          << "pass " << static_cast<int>(pass);
    }
    sqlite3_close(db);
  }
}

// A full statement whose every line the book holds: each is found, by either
// pass, however many of the lines' dates and amounts the look-up keeps.
TEST_F(BookMatchTest, EveryLineOfAFullStatementIsFound) {
  std::vector<rav::CashBookRow> rows;
  std::vector<StatementLine> lines;
  for (int i = 0; i < kStatementCapacity; ++i) {
    const int month = 1 + i * 12 / kStatementCapacity;
    const int day = 1 + i % 28;
    const int receipt = i % 2 == 0 ? 1000 + i * 7 : 0;
    const int payment = i % 2 == 0 ? 0 : 500 + i * 13;
    rows.push_back(toudat::MakeRow(i + 1, month, day, "行", receipt, payment));
    lines.push_back(StatementLineOf(i + 1, month, day, "行", receipt * kUnit, payment * kUnit));
  }
  const std::filesystem::path file = Book(rows);
  const StatementList list = ListOf(lines);
  for (const BookPass pass : {BookPass::kIndex, BookPass::kTable}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(Flagged(LinesInBook(db, list, pass)).size(), kStatementCapacity)
        << "pass " << static_cast<int>(pass);
    sqlite3_close(db);
  }
}

TEST_F(BookMatchTest, AFileImportedBeforeIsNamed) {
  const std::filesystem::path file = Book({});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  rav::AttachRecord(db, rav::RecordFileBeside(file), true);
  rav::ImportEntry entry;
  entry.when = "2026-05-01 09:30:00";
  entry.path = "A:\\JA.API";
  entry.size = 4;
  entry.hash = rav::Sha256("file");
  entry.firstNo = entry.lastNo = 10;
  entry.rows.push_back(rav::Sha256("row"));
  rav::RecordImport(db, entry);
  sqlite3_close(db);
  const DownloadFacts same = FactsOf("B:\\COPY.API", "file");
  ASSERT_TRUE(LookUpHints(ListOf({}), same).earlier);
  EXPECT_EQ(LookUpHints(ListOf({}), same).earlier->when, "2026-05-01 09:30:00");
  EXPECT_FALSE(LookUpHints(ListOf({}), FactsOf("A:\\JA.API", "fild")).earlier);
}

TEST_F(BookMatchTest, ADataFileThatCannotBeReadLeavesTheHintsEmptyAndSaysWhy) {
  // No TOU.DAT at all.
  const StatementList list = ListOf({StatementLineOf(1, 5, 11, "売上", 800 * kUnit, 0)});
  const ReviewHints hints = LookUpHints(list, {});
  EXPECT_EQ(hints.error, plat::err::kFileNotFound);
  EXPECT_THAT(Flagged(hints.inBook), ::testing::IsEmpty());
  EXPECT_EQ(hints.inBook.size(), list.size());
}

}  // namespace
}  // namespace stmtimp
