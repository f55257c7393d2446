// The import record beside GENKIN and the undo of an import, on real data
// files: what is recorded, which import a file's content matches, and an undo
// that deletes exactly the rows written or, when anything differs, nothing.
#include "shared/import_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/error.h"
#include "shared/cashbook.h"
#include "tests/support/drives.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace {

using ::testing::ElementsAre;

class ImportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = testsupport::MakeDataFile(
        drives_.Host('C'),
        {toudat::MakeRow(1, 4, 1, "前期繰越", 500, 0), toudat::MakeRow(2, 4, 2, "肥料代", 0, 120)});
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db_), SQLITE_OK);
    rav::AttachRecord(db_, rav::RecordFileBeside(file_), true);
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }
  // The SQL of a table and its indexes, in TOU.DAT or in the record file.
  std::string Schema(std::string_view table, std::string_view schema = "main") {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT group_concat(sql, ';') FROM " + std::string(schema) +
                            ".sqlite_master WHERE tbl_name = ?1";
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    sqlite3_bind_text(s, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    sqlite3_step(s);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    std::string out = text ? text : "";
    sqlite3_finalize(s);
    return out;
  }

  // Appends rows numbered from `firstNo` as the writer does and records them
  // as an import of a file with `content`.
  rav::ImportEntry Import(std::int16_t firstNo, int count, std::string_view content,
                          bool keepsInherited = true) {
    std::vector<rav::CashBookRow> rows;
    rav::ImportEntry entry;
    for (int i = 0; i < count; ++i) {
      rows.push_back(toudat::MakeRow(firstNo + i, 5, 1 + i, "ﾃｽﾄ" + std::to_string(i), 100, 0));
      entry.rows.push_back(rav::RowDigest(rav::ToRecord(rows.back())));
    }
    toudat::AppendRows(file_, rows);
    entry.when = "2026-05-01 09:30:00";
    entry.path = "A:\\JA0501.API";
    entry.size = static_cast<std::int64_t>(content.size());
    entry.hash = rav::Sha256(content);
    entry.firstNo = firstNo;
    entry.lastNo = static_cast<std::int16_t>(firstNo + count - 1);
    // Every row took the same fields over from the row before them.
    if (keepsInherited) entry.inherited = rav::InheritedOf(rav::ToRecord(rows.front()));
    rav::RecordImport(db_, entry);
    return entry;
  }
  std::vector<int> Numbers() {
    std::vector<int> numbers;
    for (const rav::CashBookRow& row : toudat::ReadRows(file_)) numbers.push_back(row.NO);
    return numbers;
  }

  testsupport::TempDrives drives_{"C"};
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

TEST_F(ImportLogTest, RecordsEachImportInATableOfItsOwnAndLeavesGenkinAlone) {
  const std::string genkin = Schema("GENKIN");
  EXPECT_TRUE(rav::Imports(db_).empty());
  Import(3, 2, "file one");
  Import(5, 1, "file two");
  EXPECT_EQ(Schema("GENKIN"), genkin);
  const std::vector<rav::ImportEntry> imports = rav::Imports(db_);
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].id, 1);
  EXPECT_EQ(imports[0].path, "A:\\JA0501.API");
  EXPECT_EQ(imports[0].size, 8);
  EXPECT_EQ(imports[0].hash, rav::Sha256("file one"));
  EXPECT_EQ(imports[0].firstNo, 3);
  EXPECT_EQ(imports[0].lastNo, 4);
  EXPECT_EQ(imports[0].rows.size(), 2u);
  EXPECT_EQ(imports[0].undone, "");
  EXPECT_EQ(imports[1].id, 2);
  EXPECT_EQ(rav::MinutesOf(imports[1].when), "2026/05/01 09:30");
  // The data-file tool's check takes the file with the table beside GENKIN.
  EXPECT_FALSE(toudat::CheckDataFile(file_).Refused());
}

TEST_F(ImportLogTest, TheRecordIsCreatedInTheImportsTransaction) {
  Exec("BEGIN IMMEDIATE");
  Exec(
      "INSERT INTO GENKIN SELECT 3, TUK, HIN, TEK, BUM, KAM, KAN, NYU, SYU, BIK, GAM"
      " FROM GENKIN WHERE NO = 1");
  rav::ImportEntry entry;
  entry.when = "2026-05-01 09:30:00";
  entry.firstNo = entry.lastNo = 3;
  entry.rows.push_back(rav::Sha256("row"));
  rav::RecordImport(db_, entry);
  EXPECT_NE(Schema("TORIKOMI", "kiroku"), "");
  EXPECT_EQ(Schema("TORIKOMI"), "");
  Exec("ROLLBACK");
  EXPECT_EQ(Schema("TORIKOMI", "kiroku"), "");
  EXPECT_THAT(Numbers(), ElementsAre(1, 2));
}

TEST_F(ImportLogTest, TheSameContentIsFoundUntilItsImportIsUndone) {
  Import(3, 1, "file one");
  Import(4, 1, "file two");
  const rav::ImportEntry again = Import(5, 1, "file one");
  EXPECT_EQ(rav::LatestImportOf(db_, 8, rav::Sha256("file one"))->id, again.id);
  EXPECT_FALSE(rav::LatestImportOf(db_, 8, rav::Sha256("file six")));
  EXPECT_FALSE(rav::LatestImportOf(db_, 9, rav::Sha256("file one")));
  ASSERT_EQ(rav::UndoImport(db_).status, rav::UndoStatus::Undone);
  EXPECT_EQ(rav::LatestImportOf(db_, 8, rav::Sha256("file one"))->id, 1);
}

TEST_F(ImportLogTest, UndoDeletesExactlyTheRowsOfTheImport) {
  Import(3, 2, "first");
  toudat::AppendRows(file_, {toudat::MakeRow(5, 6, 1, "手入力", 0, 30)});
  Import(6, 3, "second");
  // Another row after the import stays; so do the rows of the earlier import.
  toudat::AppendRows(file_, {toudat::MakeRow(9, 6, 2, "手入力", 0, 40)});
  const rav::UndoOutcome outcome = rav::UndoImport(db_);
  EXPECT_EQ(outcome.status, rav::UndoStatus::Undone);
  EXPECT_EQ(outcome.entry.id, 2);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4, 5, 9));
  EXPECT_NE(rav::Imports(db_)[1].undone, "");
  // Undoing it again, by default or by its id, says so and changes nothing.
  for (const std::optional<std::int64_t> id : {std::optional<std::int64_t>{}, {2}}) {
    const rav::UndoOutcome twice = rav::UndoImport(db_, id);
    EXPECT_EQ(twice.status, rav::UndoStatus::AlreadyUndone);
    EXPECT_EQ(twice.entry.undone, rav::Imports(db_)[1].undone);
    EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4, 5, 9));
  }
  // The earlier one by its id.
  EXPECT_EQ(rav::UndoImport(db_, 1).status, rav::UndoStatus::Undone);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 5, 9));
  EXPECT_EQ(rav::UndoImport(db_, 7).status, rav::UndoStatus::NoSuchImport);
}

TEST_F(ImportLogTest, UndoRefusesWhenRowsChangedOrAreGone) {
  struct Case {
    std::string name;
    std::string change;  // SQL run after the import of NO 3 to 6
    rav::UndoStatus status;
    std::vector<std::int16_t> named;
  };
  const std::vector<Case> cases = {
      {"AmountChanged",
       "UPDATE GENKIN SET NYU = 990000 WHERE NO = 4",
       rav::UndoStatus::RowsChanged,
       {4}},
      {"DescriptionChanged",
       "UPDATE GENKIN SET TEK = CAST(printf('%-18s', 'X') AS BLOB) WHERE NO IN (3, 6)",
       rav::UndoStatus::RowsChanged,
       {3, 6}},
      {"DateChanged", "UPDATE GENKIN SET HIN = 28 WHERE NO = 5", rav::UndoStatus::RowsChanged, {5}},
      {"AccountFilledInAndAmountChanged",
       "UPDATE GENKIN SET KAM = CAST('201' AS BLOB), SYU = 1 WHERE NO = 3",
       rav::UndoStatus::RowsChanged,
       {3}},
      {"OneDeleted", "DELETE FROM GENKIN WHERE NO = 5", rav::UndoStatus::RowsChanged, {5}},
      {"Renumbered",
       "UPDATE GENKIN SET NO = NO + 100 WHERE NO = 6",
       rav::UndoStatus::RowsChanged,
       {6}},
      {"AllChanged",
       "UPDATE GENKIN SET SYU = SYU + 1 WHERE NO >= 3",
       rav::UndoStatus::RowsChanged,
       {3, 4, 5, 6}},
      {"AllDeleted", "DELETE FROM GENKIN WHERE NO >= 3", rav::UndoStatus::RowsGone, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM GENKIN WHERE NO >= 3");
    Exec("DROP TABLE IF EXISTS kiroku.TORIKOMI");
    Import(3, 4, "file");
    Exec(c.change);
    const std::vector<rav::CashBookRow> before = toudat::ReadRows(file_);
    const rav::UndoOutcome outcome = rav::UndoImport(db_);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.changed, c.named);
    const std::vector<rav::CashBookRow> after = toudat::ReadRows(file_);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(rav::ToRecord(after[i]), rav::ToRecord(before[i]));
    }
    EXPECT_EQ(rav::Imports(db_)[0].undone, "");
  }
}

// The bookkeeper completes the fields the import took over from the last
// row: the rows are still the import's, and its undo takes them. A record
// that did not keep those fields (of an earlier version) knows no better
// than the whole row.
TEST_F(ImportLogTest, CompletedAccountsDoNotStandInTheWayOfTheUndo) {
  struct Case {
    std::string name;
    std::string change;
    bool keepsInherited;
    rav::UndoStatus status;
  };
  const std::string completed =
      "UPDATE GENKIN SET BUM = 3, KAM = CAST('201' AS BLOB),"
      " KAN = CAST(printf('%-12s', 'HIRYOU') AS BLOB),"
      " BIK = CAST(printf('%-18s', 'MEMO') AS BLOB) WHERE NO IN (3, 5)";
  const std::vector<Case> cases = {
      {"AccountsAndRemarksCompleted", completed, true, rav::UndoStatus::Undone},
      {"OneAccountCompleted", "UPDATE GENKIN SET KAM = CAST('201' AS BLOB) WHERE NO = 6", true,
       rav::UndoStatus::Undone},
      {"ARecordWithoutTheFieldsTakenOver", completed, false, rav::UndoStatus::RowsChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM GENKIN WHERE NO >= 3");
    Exec("DROP TABLE IF EXISTS kiroku.TORIKOMI");
    Import(3, 4, "file", c.keepsInherited);
    Exec(c.change);
    EXPECT_EQ(rav::UndoImport(db_).status, c.status);
    EXPECT_EQ(Numbers().size(), c.status == rav::UndoStatus::Undone ? 2u : 6u);
  }
}

TEST_F(ImportLogTest, UndoOfARowThatIsInTheBookTwiceTakesOne) {
  Import(3, 1, "file");
  // The same row entered again by hand under the same number.
  toudat::AppendRows(file_, {toudat::MakeRow(3, 5, 1, "ﾃｽﾄ0", 100, 0)});
  EXPECT_EQ(rav::UndoImport(db_).status, rav::UndoStatus::Undone);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3));
}

TEST_F(ImportLogTest, NothingRecordedNothingUndone) {
  EXPECT_EQ(rav::UndoImport(db_).status, rav::UndoStatus::NoImports);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2));
}

// An import's rows are those of its range that no later import still in
// the book claims: rows deleted by hand and then written again, under the
// same NOs and with the same digests, by a later import are that import's.
TEST_F(ImportLogTest, UndoLeavesTheRowsOfALaterImportAlone) {
  Import(3, 2, "file");
  Exec("DELETE FROM GENKIN WHERE NO >= 3");
  Import(3, 2, "file");  // the same lines again, the same NOs
  const std::vector<int> both = {1, 2, 3, 4};
  ASSERT_THAT(Numbers(), ::testing::ElementsAreArray(both));
  const rav::UndoOutcome first = rav::UndoImport(db_, 1);
  EXPECT_EQ(first.status, rav::UndoStatus::ClaimedByLater);
  ASSERT_TRUE(first.later);
  EXPECT_EQ(first.later->id, 2);
  EXPECT_THAT(Numbers(), ::testing::ElementsAreArray(both));
  EXPECT_EQ(rav::Imports(db_)[0].undone, "");
  // The later one is undone; then the earlier one has its range to itself,
  // and its rows are gone.
  EXPECT_EQ(rav::UndoImport(db_, 2).status, rav::UndoStatus::Undone);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2));
  EXPECT_EQ(rav::UndoImport(db_, 1).status, rav::UndoStatus::RowsGone);
  // A later import none of whose rows is in the book claims nothing.
  Exec("DELETE FROM kiroku.TORIKOMI");
  Import(3, 2, "file");
  Exec("DELETE FROM GENKIN WHERE NO >= 3");
  Import(3, 2, "other");
  Exec("UPDATE GENKIN SET NYU = NYU + 1 WHERE NO >= 3");  // the later import's rows changed
  EXPECT_EQ(rav::UndoImport(db_, 1).status, rav::UndoStatus::RowsChanged);
}

// A record copied over another import's range (here an earlier record made
// to name the range and digests of a later one) does not undo that import.
TEST_F(ImportLogTest, ARecordCopiedFromAnotherImportsRangeUndoesNothing) {
  Import(3, 2, "first");
  Import(5, 2, "second");
  Exec(
      "UPDATE kiroku.TORIKOMI SET (SNO, ENO, KEN, GYO) ="
      " (SELECT SNO, ENO, KEN, GYO FROM kiroku.TORIKOMI WHERE ID = 2) WHERE ID = 1");
  const rav::UndoOutcome outcome = rav::UndoImport(db_, 1);
  EXPECT_EQ(outcome.status, rav::UndoStatus::ClaimedByLater);
  ASSERT_TRUE(outcome.later);
  EXPECT_EQ(outcome.later->id, 2);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4, 5, 6));
}

// A record out of its own bounds is refused, nothing changed: its count, its
// range and its digests must agree, and what it may hold is bounded.
TEST_F(ImportLogTest, ARecordOutOfItsBoundsIsRefused) {
  struct Case {
    std::string name;
    std::string change;  // of the record of the import of NO 3 to 6
  };
  const std::vector<Case> cases = {
      {"CountBelowTheRange", "KEN = 2, GYO = substr(GYO, 1, 64)"},
      {"CountAboveTheRange", "KEN = 5, GYO = GYO || substr(GYO, 1, 32)"},
      {"RangeReversed", "SNO = 6, ENO = 3"},
      {"RangeBeyondTheNumbers", "SNO = 32766, ENO = 32769"},
      {"RangeBelowOne", "SNO = -1, ENO = 2"},
      {"RangeNotANumber", "SNO = 'x'"},
      {"DigestsShort", "GYO = substr(GYO, 1, 100)"},
      {"MillionsOfRows", "ENO = SNO + 2999999, KEN = 3000000"},
      {"HashNotADigest", "HAS = x'00'"},
      {"PathOverlong", "PAS = zeroblob(100000)"},
      {"TimeOverlong", "NIT = printf('%.*c', 100000, 'x')"},
  };
  Exec("PRAGMA ignore_check_constraints = ON");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM GENKIN WHERE NO >= 3");
    Exec("DROP TABLE IF EXISTS kiroku.TORIKOMI");
    Import(3, 4, "file");
    Exec("UPDATE kiroku.TORIKOMI SET " + c.change);
    const rav::UndoOutcome outcome = rav::UndoImport(db_);
    EXPECT_EQ(outcome.status, rav::UndoStatus::RecordUnsound);
    EXPECT_NE(outcome.entry.fault, "");
    EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_FALSE(rav::LatestImportOf(db_, 4, rav::Sha256("file")));
    ASSERT_EQ(rav::Imports(db_).size(), 1u);
    EXPECT_NE(rav::Imports(db_)[0].fault, "");
  }
}

// A record of a 16 MiB digest list, or of 16 MiB in any other column, is
// refused without being loaded: the reading of the record fails (the review
// then goes on without it) or names the record unsound, taking no more
// memory than reading a sound record does, and nothing is undone. (16 times
// the largest record, and twice the memory the reading may take: a reading
// that loaded it would fail the memory check.)
TEST_F(ImportLogTest, AnOversizedRecordIsNotLoaded) {
  constexpr int kOversized = 16 << 20;
  static_assert(kOversized >= 16 * rav::kMostRecordBytes);
  for (const std::string column : {"GYO", "NIT", "TOK"}) {
    SCOPED_TRACE(column);
    Exec("DELETE FROM GENKIN WHERE NO >= 3");
    Exec("DROP TABLE IF EXISTS kiroku.TORIKOMI");
    Import(3, 2, "file");
    Exec("PRAGMA ignore_check_constraints = ON");
    Exec("UPDATE kiroku.TORIKOMI SET " + column + " = " +
         (column == "GYO" ? "zeroblob(" + std::to_string(kOversized) + "), KEN = 800"
                          : "printf('%.*c', " + std::to_string(kOversized) + ", 'x')"));
    Exec("PRAGMA ignore_check_constraints = OFF");
    sqlite3_int64 current = 0;
    sqlite3_int64 highest = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 1);
    // Refused: the reading fails, or the record is named unsound.
    try {
      EXPECT_EQ(rav::UndoImport(db_).status, rav::UndoStatus::RecordUnsound);
    } catch (const plat::DosError&) {
    }
    try {
      const std::vector<rav::ImportEntry> imports = rav::Imports(db_);
      ASSERT_EQ(imports.size(), 1u);
      EXPECT_NE(imports[0].fault, "");
      EXPECT_TRUE(imports[0].rows.empty());
    } catch (const plat::DosError&) {
    }
    try {
      EXPECT_FALSE(rav::LatestImportOf(db_, 4, rav::Sha256("file")));
    } catch (const plat::DosError&) {
    }
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 0);
    EXPECT_LT(highest, kOversized / 2) << "SQLite's memory at its highest while reading";
    EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4));
    // The connection's own bound is as it was.
    EXPECT_GT(sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1), 100 * 1024 * 1024);
  }
}

TEST_F(ImportLogTest, UndoIsOneTransaction) {
  Import(3, 3, "file");
  // The data file refuses the second deletion: the first one is rolled back.
  Exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON GENKIN WHEN old.NO = 4"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(rav::UndoImport(db_), plat::DosError);
  EXPECT_THAT(Numbers(), ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(rav::Imports(db_)[0].undone, "");
  EXPECT_EQ(sqlite3_get_autocommit(db_), 1);
}

}  // namespace
