// The table store through its public operations, on data files made with the
// data-file tool.
#include "platform/store/isam.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <functional>

#include "platform/dos/error.h"
#include "platform/text/bytes.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tests/support/drives.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace {

namespace isam = plat::isam;
using testsupport::CurrentRow;
using testsupport::ErrorOf;
using testsupport::OtherBookRow;
using toudat::MakeRow;

constexpr int kCh = rav::kCashBookChannel;
// The store is given this DOS name, while the tool and SQLite get the host path that Make returns.
// Both must name the same file, TOU.DAT in dir_.
constexpr char kDosPath[] = "C:\\FARM\\DATA\\TOU.DAT";

// Each test gets a new fixture and so its own temporary drives, but the store's channels and its
// engine flag outlive the fixture. A test writes a data file with Make, opens it on kCh, works
// through the isam calls, and often closes the table and reads the file back with the data-file
// tool, which shows what reached the disk and not just what the store reports.
class Store : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = drives_.MakeDir("C:\\FARM\\DATA"); }
  // Runs before the members are destroyed, so no table is still open on the file when drives_
  // goes. The engine flag is restored here as well, because a test that clears it and then leaves
  // by an exception would make later opens fail.
  void TearDown() override {
    isam::CloseAllTables();
    isam::SetEngineResident(true);
  }

  // The order of the rows given here matters to the tests: it decides between rows of equal key,
  // and it is the order of the walk when no index is selected.
  std::filesystem::path Make(const std::vector<rav::CashBookRow>& rows,
                             const toudat::CreateOptions& options = {}) {
    return testsupport::MakeDataFile(dir_, rows, options);
  }
  // May be called again on the open channel: the store then starts over from the file, without
  // what was not committed.
  void Open() { isam::OpenTable(kDosPath, rav::kCashBookTable, kCh, rav::CashBookLayout()); }

  // NO of each row from the last one backwards in the current index's order.
  std::vector<int> WalkBack() {
    std::vector<int> nos;
    isam::MoveToLast(kCh);
    // Both conditions are needed. In an empty table MoveToLast leaves the cursor at the end and
    // not before the first row, while a walk over rows finishes before the first row. In either
    // place CurrentRow would raise kNoCurrentRow.
    while (!isam::IsAtEnd(kCh) && !isam::IsBeforeFirst(kCh)) {
      nos.push_back(CurrentRow(kCh).NO);
      isam::MoveToPrevious(kCh);
    }
    return nos;
  }

  testsupport::TempDrives drives_;
  std::filesystem::path dir_;
};

// Row 57 is inserted between 12 and 30, so finding it last shows that noidx orders by NO and not
// by insertion.
TEST_F(Store, LastRowByNoidxAndNewRowsInEveryIndex) {
  auto last = MakeRow(57, 4, 1, "last", 0, 500, "経済出納簿", 3, "A12", "科目名", "備考");
  const auto file = Make({MakeRow(12, 5, 2, "a", 1, 0), last, MakeRow(30, 6, 3, "b", 2, 0)});
  Open();
  isam::SelectIndex(kCh, rav::kNoIndex);
  isam::MoveToLast(kCh);
  ASSERT_FALSE(isam::IsAtEnd(kCh));
  EXPECT_EQ(rav::ToRecord(CurrentRow(kCh)),
            rav::ToRecord(last));  // all 85 bytes

  rav::CashBookRow next = CurrentRow(kCh);
  // The copies keep day 1 of row 57 and differ from it in NO and month only. The inserts run
  // outside a transaction, so each is committed on its own and is in the file after the close.
  for (int no = 58; no <= 60; ++no) {
    next.NO = static_cast<std::int16_t>(no);
    next.TUK = 1;  // first in genidx order
    isam::InsertRow(kCh, rav::ToRecord(next));
  }
  isam::MoveToLast(kCh);
  EXPECT_EQ(CurrentRow(kCh).NO, 60);
  EXPECT_THAT(WalkBack(), ::testing::ElementsAre(60, 59, 58, 57, 30, 12));
  isam::SelectIndex(kCh, rav::kGenIndex);
  // By month and day the rows stand 58, 59, 60 (1/1), 57 (4/1), 12 (5/2), 30 (6/3); this is that
  // order backwards. It holds only if each insert also reached genidx, which is not the index
  // selected at the time.
  EXPECT_THAT(WalkBack(), ::testing::ElementsAre(30, 12, 57, 60, 59, 58));
  isam::CloseTable(kCh);
  EXPECT_EQ(toudat::ReadRows(file).size(), 6u);
  EXPECT_TRUE(toudat::IntegrityOk(file));
}

TEST_F(Store, WalkBackByGenidxPassesRowsOfOtherBooks) {
  // genidx orders by month, day and NO; the latest economic row is not the
  // latest inserted one, and rows of another book lie behind it.
  Make({MakeRow(10, 5, 20, "economic latest", 0, 100), MakeRow(11, 3, 1, "economic older", 0, 1),
        OtherBookRow(12, 5, 21), OtherBookRow(13, 12, 31), OtherBookRow(9, 5, 20)});
  Open();
  isam::SelectIndex(kCh, rav::kGenIndex);
  isam::MoveToLast(kCh);
  // Declared outside the loop so that the row that ended the walk can still be examined after the
  // break.
  rav::CashBookRow row;
  int visited = 0;
  while (!isam::IsAtEnd(kCh) && !isam::IsBeforeFirst(kCh)) {
    row = CurrentRow(kCh);
    ++visited;
    // The field has a fixed width and no terminator to rely on, so the comparison takes exactly 10
    // bytes.
    if (std::string_view(row.GAM.data(), 10) == rav::EconomicBook()) break;
    isam::MoveToPrevious(kCh);
  }
  EXPECT_EQ(row.NO, 10);
  EXPECT_EQ(visited, 3);  // 13, 12, then 10 (9 has the same date but a lower NO)
}

// The walk back to the first row holding a value, done in one statement.
TEST_F(Store, MoveToLastHoldingStopsWhereTheWalkBackWould) {
  // In genidx order the rows are 14 (2/2), 11 (3/1), 9 and 10 (5/20), 12 (5/21), 13 (12/31); in
  // noidx order they run from 9 to 14. The last economic row is therefore 10 by genidx but 11 by
  // noidx.
  Make({MakeRow(10, 5, 20, "economic latest", 0, 100), MakeRow(11, 3, 1, "economic older", 0, 1),
        OtherBookRow(12, 5, 21), OtherBookRow(13, 12, 31), OtherBookRow(9, 5, 20),
        MakeRow(14, 2, 2, "department 3", 0, 0, "現金出納簿", 3)});
  Open();
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // As wide as the field, so the search is a valid one that finds nothing, and not a layout
  // mismatch.
  const std::string nowhere(10, ' ');
  std::uint8_t department[2];
  // A value is compared in the form it has in a record, so the number 3 is first stored as its two
  // bytes.
  plat::StoreInt16(department, 3);
  struct Case {
    std::string_view index, field;
    std::vector<std::uint8_t> value;
    std::vector<int> walk;  // NO from the row found back to the first; empty: none found
  };
  const Case cases[] = {
      {"genidx", "GAM", bytes(rav::EconomicBook()), {10, 9, 11, 14}},
      {"noidx", "gam", bytes(rav::EconomicBook()), {11, 10, 9}},
      {"genidx", "BUM", {department, department + 2}, {14}},
      {"genidx", "GAM", bytes(nowhere), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + std::string(c.field));
    isam::SelectIndex(kCh, c.index);
    isam::MoveToLastHolding(kCh, c.field, c.value);
    // Holds for the search that finds nothing too: in a table with rows the cursor then stands
    // before the first row, where a walk back through all of them would have ended.
    EXPECT_FALSE(isam::IsAtEnd(kCh));
    std::vector<int> walk;
    // The walk continues from the row found and does not skip rows lacking the value. It shows
    // that the search leaves an ordinary cursor that MoveToPrevious can carry on from.
    while (!isam::IsBeforeFirst(kCh)) {
      walk.push_back(CurrentRow(kCh).NO);
      isam::MoveToPrevious(kCh);
    }
    EXPECT_EQ(walk, c.walk);
  }
  const auto economic = bytes(rav::EconomicBook());
  // An unknown field name and a value one byte short of the field's 10 raise the same error; a
  // short value is not taken as a prefix.
  EXPECT_EQ(ErrorOf([&] { isam::MoveToLastHolding(kCh, "BOOK", economic); }),
            plat::err::kLayoutMismatch);
  EXPECT_EQ(ErrorOf([&] { isam::MoveToLastHolding(kCh, "GAM", std::span(economic).first(9)); }),
            plat::err::kLayoutMismatch);
  isam::CloseTable(kCh);

  std::filesystem::remove(dir_ / "TOU.DAT");
  Make({});
  Open();
  isam::SelectIndex(kCh, rav::kGenIndex);
  // With no rows at all the search ends like MoveToLast on an empty table, at the end. That keeps
  // an empty table distinguishable from one that merely lacks the value.
  isam::MoveToLastHolding(kCh, "GAM", economic);
  EXPECT_TRUE(isam::IsAtEnd(kCh));
  EXPECT_FALSE(isam::IsBeforeFirst(kCh));
}

// By noidx the order is 5, 6, tie a, tie b: of two rows with NO 7 the one inserted later counts as
// the later one, so the walk back meets tie b first.
TEST_F(Store, WalkingPastTheFirstRowAndTiesInInsertionOrder) {
  Make({MakeRow(5, 1, 1, "first", 0, 0), MakeRow(7, 1, 1, "tie a", 0, 0),
        MakeRow(7, 1, 1, "tie b", 0, 0), MakeRow(6, 1, 1, "x", 0, 0)});
  Open();
  isam::SelectIndex(kCh, rav::kNoIndex);
  isam::MoveToLast(kCh);
  // Only the first five characters are compared, because the field is wider than the text.
  EXPECT_EQ(std::string(CurrentRow(kCh).TEK.data(), 5), "tie b");
  isam::MoveToPrevious(kCh);
  EXPECT_EQ(std::string(CurrentRow(kCh).TEK.data(), 5), "tie a");
  isam::MoveToPrevious(kCh);
  isam::MoveToPrevious(kCh);
  EXPECT_EQ(CurrentRow(kCh).NO, 5);
  isam::MoveToPrevious(kCh);
  EXPECT_TRUE(isam::IsBeforeFirst(kCh));
  EXPECT_FALSE(isam::IsAtEnd(kCh));
  EXPECT_EQ(ErrorOf([] { CurrentRow(kCh); }), plat::err::kNoCurrentRow);
  isam::MoveToPrevious(kCh);  // stays before the first row
  EXPECT_TRUE(isam::IsBeforeFirst(kCh));
  // Being before the first row is not final: MoveToLast brings the cursor back onto a row.
  isam::MoveToLast(kCh);
  EXPECT_FALSE(isam::IsBeforeFirst(kCh));

  isam::SelectIndex(kCh, "");  // no index: insertion order
  EXPECT_THAT(WalkBack(), ::testing::ElementsAre(6, 7, 7, 5));
}

// At the end of an empty table MoveToPrevious does nothing and raises nothing, unlike on a channel
// where no move has been made yet.
TEST_F(Store, EmptyTable) {
  Make({});
  Open();
  isam::SelectIndex(kCh, rav::kNoIndex);
  isam::MoveToLast(kCh);
  EXPECT_TRUE(isam::IsAtEnd(kCh));
  EXPECT_FALSE(isam::IsBeforeFirst(kCh));
  EXPECT_EQ(ErrorOf([] { CurrentRow(kCh); }), plat::err::kNoCurrentRow);
  isam::MoveToPrevious(kCh);
  EXPECT_TRUE(isam::IsAtEnd(kCh));
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(10, 1, 2, "first", 5, 0)));
  // The test moves again before it reads, as the cursor was left at the end of the table when the
  // row was inserted.
  isam::MoveToLast(kCh);
  EXPECT_FALSE(isam::IsAtEnd(kCh));
  EXPECT_EQ(CurrentRow(kCh).NO, 10);
}

TEST_F(Store, NoCurrentRowBeforeAnyMove) {
  Make({MakeRow(1, 1, 1, "a", 0, 0)});
  Open();
  EXPECT_EQ(ErrorOf([] { CurrentRow(kCh); }), plat::err::kNoCurrentRow);
  EXPECT_EQ(ErrorOf([] { isam::MoveToPrevious(kCh); }), plat::err::kNoCurrentRow);
}

// The cursor belongs to a row and not to a position. With the cursor on 20, the new 25 lies behind
// the walk and is not met, while the new 15 lies ahead of it and comes next, before 10.
TEST_F(Store, InsertingDuringAWalkKeepsTheCursorInPlace) {
  Make({MakeRow(10, 1, 1, "", 0, 0), MakeRow(20, 1, 1, "", 0, 0), MakeRow(30, 1, 1, "", 0, 0)});
  Open();
  isam::SelectIndex(kCh, rav::kNoIndex);
  isam::MoveToLast(kCh);
  isam::MoveToPrevious(kCh);
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(25, 1, 1, "", 0, 0)));
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(15, 1, 1, "", 0, 0)));
  EXPECT_EQ(CurrentRow(kCh).NO, 20);  // still the row it was on
  isam::MoveToPrevious(kCh);
  EXPECT_EQ(CurrentRow(kCh).NO, 15);
  isam::MoveToPrevious(kCh);
  EXPECT_EQ(CurrentRow(kCh).NO, 10);
}

// After a write the walk has to resume at the exact row. The key alone cannot tell a, b and c
// apart, so going by it would repeat or skip ties.
TEST_F(Store, AWalkGoesOnAfterAWriteAmongTiesAndDescendingKeys) {
  // Rows of equal key: the walk picks up at the same tie after a write.
  const auto file = Make({MakeRow(7, 1, 1, "a", 0, 0), MakeRow(7, 1, 1, "b", 0, 0),
                          MakeRow(7, 1, 1, "c", 0, 0), MakeRow(3, 1, 1, "d", 0, 0)});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The two columns run in opposite directions. At equal BUM the row before another is the one
  // with the higher NO, so a resumed walk cannot treat both columns alike.
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE INDEX BUMIDX ON GENKIN (BUM, NO DESC)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  auto tek = [] { return CurrentRow(kCh).TEK[0]; };
  // The second pass opens the same file again and finds the row the first pass inserted, since
  // that insert was committed on its own.
  for (const char* index : {"noidx", "BUMIDX"}) {
    Open();
    isam::SelectIndex(kCh, index);
    isam::MoveToLast(kCh);
    std::string seen(1, tek());
    isam::MoveToPrevious(kCh);
    seen += tek();
    // In the BUMIDX pass this row ties with the n under the cursor. Being inserted later it sorts
    // after that n, on the side already walked, so the walk does not meet it and n appears once.
    isam::InsertRow(kCh, rav::ToRecord(MakeRow(5, 1, 1, "new", 0, 0)));
    while (isam::MoveToPrevious(kCh), !isam::IsBeforeFirst(kCh)) seen += tek();
    // noidx: c b | a n d. BUMIDX keeps NO descending, so it walks 3 up to 7;
    // it also holds the row the first pass inserted (n, NO 5): d n | c b a.
    EXPECT_EQ(seen, std::string(index) == "noidx" ? "cband" : "dncba") << index;
  }
}

TEST_F(Store, IndexNamesMatchInAnyCase) {
  // The leftover indexes are created in small letters and later named in capitals and in mixed
  // case, so a comparison by exact bytes would not find them.
  Make({MakeRow(1, 2, 3, "", 0, 0), MakeRow(2, 1, 1, "", 0, 0)},
       {.leftoverIndexes = {"prnidx", "kodidx"}});
  Open();
  for (const char* name : {"NOIDX", "noidx", "NoIdx", "GENIDX", "PRNIDX"}) {
    EXPECT_NO_THROW(isam::SelectIndex(kCh, name)) << name;
  }
  isam::DropIndex(kCh, "PRNIDX");
  isam::DropIndex(kCh, "KodIdx");
  isam::CloseTable(kCh);
  // Checked in the file after the close: the drops removed just the two indexes named, and the
  // others keep the spelling they were created with.
  EXPECT_THAT(toudat::IndexNames(dir_ / "TOU.DAT"), ::testing::ElementsAre("noidx", "genidx"));
}

// An index of another table in the same file is no index of the table, even
// under a leftover index's name.
TEST_F(Store, MissingOrDroppedIndexRaises83AndLeavesTheTableAlone) {
  const auto file = Make({MakeRow(1, 2, 3, "a", 10, 0), MakeRow(2, 1, 1, "b", 0, 20)},
                         {.leftoverIndexes = {"TUKIDX"}});
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // SQLite keeps index names unique in the whole file, not per table. A lookup by name alone
    // would find kodidx, so the store also has to check which table the index belongs to.
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE OTHER (x); CREATE INDEX kodidx ON OTHER (x)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Open();
  isam::DropIndex(kCh, "TUKIDX");
  // A name has to match a whole index name, apart from case. A trailing space, a quote, SQL text
  // after a real name, a wildcard or the name of a table is just a name that is not found.
  const char* missing[] = {"TUKIDX",  "BUIDX",    "",          "noidx;DROP TABLE GENKIN",
                           "noidx\"", "genidx--", "GENKIN",    "sqlite_master",
                           "noidx ",  "%",        "no_such_1", "kodidx"};
  for (const char* name : missing) {
    EXPECT_EQ(ErrorOf([&] { isam::DropIndex(kCh, name); }), plat::err::kIndexNotFound) << name;
    // The empty name is left out for SelectIndex, where it is valid and selects insertion order.
    // For DropIndex it is a missing index like the rest.
    if (*name != '\0') {
      EXPECT_EQ(ErrorOf([&] { isam::SelectIndex(kCh, name); }), plat::err::kIndexNotFound) << name;
    }
  }
  // The current index dropped: the cursor goes on in insertion order.
  isam::SelectIndex(kCh, rav::kGenIndex);
  // Dropped while selected, and in another case than it was selected by. Row 2 has the earlier
  // date, so genidx would have walked 1, 2; the 2, 1 expected next shows that its order is no
  // longer used.
  isam::DropIndex(kCh, "GenIdx");
  EXPECT_THAT(WalkBack(), ::testing::ElementsAre(2, 1));
  EXPECT_EQ(ErrorOf([] { isam::SelectIndex(kCh, rav::kGenIndex); }), plat::err::kIndexNotFound);
  isam::CloseTable(kCh);
  EXPECT_THAT(toudat::IndexNames(file), ::testing::ElementsAre("noidx"));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // Asks SQLite directly whether the other table's index survived the attempts to drop it by
    // name.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tbl_name FROM sqlite_master WHERE name = 'kodidx'", -1,
                                 &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "OTHER");
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  const auto rows = toudat::ReadRows(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rav::ToRecord(rows[0]), rav::ToRecord(MakeRow(1, 2, 3, "a", 10, 0)));
  EXPECT_TRUE(toudat::IntegrityOk(file));
}

TEST_F(Store, LayoutThatDoesNotMatchRaises84) {
  Make({MakeRow(1, 1, 1, "", 0, 0)});
  using FT = isam::FieldType;
  struct Case {
    const char* what;
    std::function<void(isam::Layout&)> change;
  };
  // Each change breaks one thing in an otherwise right layout: a name, the order, a type, the
  // number of fields or a width. The open has to notice it from the layout and the table's
  // columns.
  const Case cases[] = {
      {"renamed", [](isam::Layout& l) { l[3].name = "TEKI"; }},
      {"swapped", [](isam::Layout& l) { std::swap(l[1], l[2]); }},
      {"text as integer",
       [](isam::Layout& l) {
         l[3] = {"TEK", FT::Int16, 2};
       }},
      {"integer as text",
       [](isam::Layout& l) {
         l[0] = {"NO", FT::Text, 2};
       }},
      {"one field fewer", [](isam::Layout& l) { l.pop_back(); }},
      {"one field more",
       [](isam::Layout& l) {
         l.push_back({"EXTRA", FT::Int16, 2});
       }},
      {"bad name", [](isam::Layout& l) { l[0].name = "NO\"--"; }},
      {"bad width", [](isam::Layout& l) { l[7].width = 4; }},
      {"empty", [](isam::Layout& l) { l.clear(); }},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that the changes do not add up.
    isam::Layout layout = rav::CashBookLayout();
    c.change(layout);
    EXPECT_EQ(ErrorOf([&] { isam::OpenTable(kDosPath, "GENKIN", kCh, layout); }),
              plat::err::kLayoutMismatch)
        << c.what;
  }
  // A text of another width than the table's rows: found at the row.
  isam::Layout wider = rav::CashBookLayout();
  wider[3].width = 20;
  // This open succeeds, since the width of a text column is not checked until a row is involved.
  isam::OpenTable(kDosPath, "GENKIN", kCh, wider);
  isam::MoveToLast(kCh);
  // Two bytes more than the usual 85, because the text field grew from 18 to 20. The buffer thus
  // fits the wider layout, and the error comes from the row itself and not from the buffer's size.
  std::vector<std::uint8_t> record(87);
  EXPECT_EQ(ErrorOf([&] { isam::RetrieveRow(kCh, record); }), plat::err::kLayoutMismatch);
  EXPECT_EQ(ErrorOf([&] { isam::InsertRow(kCh, record); }), plat::err::kLayoutMismatch);
  // A record of the wrong size for the layout.
  Open();
  // One byte short of the 85 the layout needs. Reading and inserting both refuse it.
  std::vector<std::uint8_t> shortRecord(84);
  EXPECT_EQ(ErrorOf([&] { isam::InsertRow(kCh, shortRecord); }), plat::err::kLayoutMismatch);
  // Puts the cursor on a row first, so that the retrieval cannot fail for want of a current row.
  isam::MoveToLast(kCh);
  EXPECT_EQ(ErrorOf([&] { isam::RetrieveRow(kCh, shortRecord); }), plat::err::kLayoutMismatch);
}

TEST_F(Store, OpenFailures) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* path;
    const char* table;
    int expected;
  };
  const Case cases[] = {
      {"file absent", [] {}, kDosPath, "GENKIN", plat::err::kFileNotFound},
      {"table absent", [this] { Make({}); }, kDosPath, "KAIKEI", plat::err::kTableNotFound},
      {"table name not a name", [this] { Make({}); }, kDosPath, "GENKIN;--",
       plat::err::kTableNotFound},
      {"not a database", [this] { drives_.WriteFile(kDosPath, "C:\\FARM\\DATA\\\r\nX\r\n"); },
       kDosPath, "GENKIN", plat::err::kNeedsRepair},
      {"a directory", [this] { drives_.MakeDir(kDosPath); }, kDosPath, "GENKIN",
       plat::err::kNeedsRepair},
  };
  for (const Case& c : cases) {
    // The case before may have left a file or a whole directory under this name, hence remove_all.
    std::filesystem::remove_all(dir_ / "TOU.DAT");
    c.setUp();
    EXPECT_EQ(ErrorOf([&] { isam::OpenTable(c.path, c.table, kCh, rav::CashBookLayout()); }),
              c.expected)
        << c.what;
    // A failed open leaves the channel closed: the next operation reports a bad file number and
    // does not work on a half-opened table.
    EXPECT_EQ(ErrorOf([] { isam::MoveToLast(kCh); }), plat::err::kBadFileNumber) << c.what;
  }
  std::filesystem::remove_all(dir_ / "TOU.DAT");
  // The error itself is checked in the cases above and is ignored here. What counts is that the
  // open leaves no file behind, which SQLite's default open mode would create.
  ErrorOf([this] { Open(); });
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TOU.DAT"));  // never created
}

TEST_F(Store, DamagedFileRaises88) {
  std::vector<rav::CashBookRow> rows;
  // 400 records of 85 bytes are 34000 bytes, far more than one page of 4096, so there are plenty
  // of pages behind the first to damage.
  for (int i = 0; i < 400; ++i) rows.push_back(MakeRow(i, 1 + i % 12, 1, "row", i, 0));
  const auto file = Make(rows);
  {
    // Scribble over everything behind the first page.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    const std::string junk(std::filesystem::file_size(file) - 4096, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // The first page is intact, so the open may still succeed and the damage show only when an index
  // or a row is read. All three steps are wrapped together, and whichever meets it has to raise
  // the same number.
  const int number = ErrorOf([this] {
    Open();
    isam::SelectIndex(kCh, rav::kNoIndex);
    WalkBack();
  });
  EXPECT_EQ(number, plat::err::kNeedsRepair);
  EXPECT_FALSE(toudat::IntegrityOk(file));
}

TEST_F(Store, EngineAbsentRaises73AtOpen) {
  Make({});
  isam::SetEngineResident(false);
  EXPECT_EQ(ErrorOf([this] { Open(); }), plat::err::kFeatureUnavailable);
  // The flag is set back before the variable is tried, so the second refusal can come from the
  // variable alone.
  isam::SetEngineResident(true);
  setenv("DOSPLAT_ISAM_ABSENT", "1", 1);
  EXPECT_EQ(ErrorOf([this] { Open(); }), plat::err::kFeatureUnavailable);
  unsetenv("DOSPLAT_ISAM_ABSENT");
  // ErrorOf gives 0 when nothing is raised. The variable is looked at again on each open here, so
  // a refusal does not last beyond its cause.
  EXPECT_EQ(ErrorOf([this] { Open(); }), 0);
}

TEST_F(Store, ChannelsAndASecondOpen) {
  Make({MakeRow(1, 1, 1, "", 0, 0)});
  // Channel 3 has not been opened, and 0 in the next check is no valid channel even for an open.
  EXPECT_EQ(ErrorOf([] { isam::SelectIndex(3, "noidx"); }), plat::err::kBadFileNumber);
  EXPECT_EQ(ErrorOf([] { isam::OpenTable(kDosPath, "GENKIN", 0, rav::CashBookLayout()); }),
            plat::err::kBadFileNumber);
  Open();
  isam::BeginTransaction(kCh);
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(2, 1, 1, "", 0, 0)));
  Open();  // opens again; what was not committed is gone
  isam::MoveToLast(kCh);
  EXPECT_EQ(CurrentRow(kCh).NO, 1);
  isam::CloseTable(kCh);
  isam::CloseTable(kCh);  // closing a closed channel does nothing
}

TEST_F(Store, Transactions) {
  const auto file = Make({MakeRow(1, 1, 1, "", 0, 0)});
  Open();
  isam::SelectIndex(kCh, rav::kNoIndex);
  isam::BeginTransaction(kCh);
  // The refused second begin does not disturb the transaction already running: the two rows
  // inserted next still belong to it and vanish with its rollback.
  EXPECT_EQ(ErrorOf([] { isam::BeginTransaction(kCh); }), plat::err::kBadFileMode);
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(2, 1, 1, "", 0, 0)));
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(3, 1, 1, "", 0, 0)));
  EXPECT_THAT(WalkBack(), ::testing::ElementsAre(3, 2, 1));  // seen inside the transaction
  isam::RollbackTransaction(kCh);
  EXPECT_THAT(WalkBack(), ::testing::ElementsAre(1));
  EXPECT_EQ(ErrorOf([] { isam::CommitTransaction(kCh); }), plat::err::kBadFileMode);
  EXPECT_EQ(ErrorOf([] { isam::RollbackTransaction(kCh); }), plat::err::kBadFileMode);

  isam::BeginTransaction(kCh);
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(4, 1, 1, "", 0, 0)));
  // The cursor is placed before the commit and read after it, which shows that a commit leaves the
  // current row in place.
  isam::MoveToLast(kCh);
  isam::CommitTransaction(kCh);
  EXPECT_EQ(CurrentRow(kCh).NO, 4);

  isam::BeginTransaction(kCh);
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(5, 1, 1, "", 0, 0)));
  isam::CloseTable(kCh);  // rolls back
  // Rows 1 and 4: row 5 was never committed, and the rollback had already removed 2 and 3.
  EXPECT_EQ(toudat::ReadRows(file).size(), 2u);
}

TEST_F(Store, FileStaysOneSelfContainedFile) {
  const auto file = Make({});
  Open();
  isam::BeginTransaction(kCh);
  for (int i = 0; i < 50; ++i) isam::InsertRow(kCh, rav::ToRecord(MakeRow(i, 1, 1, "", 0, 0)));
  isam::CommitTransaction(kCh);
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(99, 1, 1, "", 0, 0)));
  // Journal mode DELETE: no -wal or -journal file beside the data file.
  std::vector<std::string> names;
  // Listed while the table is still open, after a commit of each kind, because a close could tidy
  // away a file that was there until then.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("TOU.DAT"));
  isam::CloseTable(kCh);
  EXPECT_EQ(toudat::ReadRows(file).size(), 51u);
}

}  // namespace
