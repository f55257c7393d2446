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

// The look-up goes along an index of the file: no statement steps through a
// whole table.
TEST_F(BookMatchTest, TheLookUpScansNoTable) {
  std::vector<rav::CashBookRow> rows;
  for (int no = 1; no <= 200; ++no)
    rows.push_back(toudat::MakeRow(no, 1 + no % 12, 1 + no % 28, "行", no, 0));
  const std::filesystem::path file = Book(rows);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  int fullScanSteps = 0;
  int statements = 0;
  struct Count {
    int* steps;
    int* statements;
  } count{&fullScanSteps, &statements};
  sqlite3_trace_v2(
      db, SQLITE_TRACE_PROFILE,
      [](unsigned, void* context, void* stmt, void*) {
        auto* c = static_cast<Count*>(context);
        *c->steps += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt),
                                         SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        ++*c->statements;
        return 0;
      },
      &count);
  const StatementList list = ListOf({StatementLineOf(1, 2, 2, "行", 1 * kUnit, 0),
                                     StatementLineOf(2, 3, 3, "行", 2 * kUnit, 0),
                                     StatementLineOf(3, 5, 20, "行", 9 * kUnit, 0)});
  EXPECT_THAT(Flagged(LinesInBook(db, list)), ::testing::ElementsAre(1, 2));
  sqlite3_close(db);
  EXPECT_EQ(statements, 3);  // one per date
  EXPECT_EQ(fullScanSteps, 0);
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
