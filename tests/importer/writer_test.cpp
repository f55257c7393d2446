// The cash-book writer on a real TOU.DAT: numbering, the fields taken over
// from the last row, the walk over the marks, and all-or-nothing inserts.
#include "importer/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "importer/download_check.h"
#include "importer/globals.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/text/sjis.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tests/support/drives.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace stmtimp {
namespace {

std::string Text(const auto& field) { return std::string(field.data(), field.size()); }

constexpr std::int64_t kThousand = std::int64_t{1000} * 10000;  // 1 000 units, scaled

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateProgramData();
    drives_.MakeDir("C:\\DATA");
    rav::HandOver().DataDirectory = "C:\\DATA\\";
    file_ = drives_.Host('C') / "DATA" / "TOU.DAT";
  }

  void Create(const std::vector<rav::CashBookRow>& rows,
              const toudat::CreateOptions& options = {}) {
    toudat::CreateDataFile(file_, options);
    if (!rows.empty()) toudat::AppendRows(file_, rows);
  }

  // A list of `count` lines: line k on month 5, day k, a deposit of k * 1000
  // (a withdrawal for even k).
  static StatementList List(int count) {
    StatementList list(kStatementSlots);
    for (int k = 1; k <= count; ++k) {
      list[static_cast<std::size_t>(k)] = testsupport::StatementLineOf(
          k, 5, k, "ﾃｽﾄ" + std::to_string(k), k % 2 ? k * kThousand : 0, k % 2 ? 0 : k * kThousand);
    }
    return list;
  }

  static void Mark(std::initializer_list<int> slots) {
    for (int k : slots) SelectionMarks[static_cast<std::size_t>(k)] = -1;
  }

  // The rows after the first `before` ones, in insertion order.
  std::vector<rav::CashBookRow> NewRows(std::size_t before) const {
    std::vector<rav::CashBookRow> rows = toudat::ReadRows(file_);
    return {rows.begin() + static_cast<std::ptrdiff_t>(before), rows.end()};
  }

  testsupport::TempDrives drives_{"C"};
  std::filesystem::path file_;
};

TEST_F(WriterTest, EmptyTableStartsAtTenWithZeroFields) {
  Create({});
  Mark({1, 2});
  WriteCashBookRows(List(3));
  const std::vector<rav::CashBookRow> rows = NewRows(0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].NO, 10);
  EXPECT_EQ(rows[1].NO, 11);
  for (const rav::CashBookRow& row : rows) {
    EXPECT_EQ(row.BUM, 0);
    EXPECT_EQ(Text(row.KAM), std::string(3, '\0'));
    EXPECT_EQ(Text(row.KAN), std::string(12, '\0'));
    EXPECT_EQ(Text(row.BIK), std::string(18, '\0'));
    EXPECT_EQ(Text(row.GAM), rav::EconomicBook());
  }
  EXPECT_EQ(rows[0].TUK, 5);
  EXPECT_EQ(rows[0].HIN, 1);
  EXPECT_EQ(Text(rows[0].TEK), sjis::Fixed(sjis::FromUtf8("ﾃｽﾄ1"), 18));
  EXPECT_EQ(rows[0].NYU, plat::Currency::FromUnits(1000));
  EXPECT_EQ(rows[0].SYU, plat::Currency{});
  EXPECT_EQ(rows[1].HIN, 2);
  EXPECT_EQ(rows[1].NYU, plat::Currency{});
  EXPECT_EQ(rows[1].SYU, plat::Currency::FromUnits(2000));
}

TEST_F(WriterTest, NumbersOnFromTheLastRowInNoOrderAndTakesItsFieldsOver) {
  // Row 57 is the highest number but not the last row inserted.
  Create({toudat::MakeRow(12, 3, 1, "前の行", 100, 0, "経済出納簿", 1, "101", "普通預金", "古い"),
          toudat::MakeRow(57, 4, 2, "最後の行", 0, 200, "現金出納簿", 3, "512", "肥料費", "備考"),
          toudat::MakeRow(30, 4, 1, "途中の行", 300, 0, "経済出納簿", 2, "300", "種苗費", "")});
  Mark({1, 2, 3});
  WriteCashBookRows(List(3));
  const std::vector<rav::CashBookRow> rows = NewRows(3);
  ASSERT_EQ(rows.size(), 3u);
  const rav::CashBookRow last = toudat::ReadRows(file_)[1];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].NO, 58 + static_cast<int>(i));
    EXPECT_EQ(rows[i].BUM, 3);
    EXPECT_EQ(rows[i].KAM, last.KAM);
    EXPECT_EQ(rows[i].KAN, last.KAN);
    EXPECT_EQ(rows[i].BIK, last.BIK);
    EXPECT_EQ(Text(rows[i].GAM), rav::EconomicBook());
    EXPECT_EQ(rows[i].HIN, static_cast<int>(i + 1));
  }
}

TEST_F(WriterTest, RowNumbersUpTo32767AreWritten) {
  struct Case {
    std::int16_t lastNo;
    int marked;
    std::vector<int> numbers;  // the NO of the rows written
  };
  const std::vector<Case> cases = {
      {32765, 2, {32766, 32767}},
      {32766, 1, {32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastNo);
    std::filesystem::remove(file_);
    Create({toudat::MakeRow(c.lastNo, 1, 1, "前", 1, 0)});
    AllocateProgramData();
    for (int k = 1; k <= c.marked; ++k) Mark({k});
    WriteCashBookRows(List(c.marked));
    std::vector<int> numbers;
    for (const rav::CashBookRow& row : NewRows(1)) numbers.push_back(row.NO);
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST_F(WriterTest, MarksDecideWhichSlotsBecomeRows) {
  struct Case {
    std::string name;
    int lines;
    std::vector<int> marks;
    std::vector<int> daysWritten;  // the line numbers written, in order
  };
  const std::vector<Case> cases = {
      {"NothingMarked", 6, {}, {}},
      {"LinesTwoAndFiveOfSix", 6, {2, 5}, {2, 5}},
      {"MarksBehindTheEndOfTheList", 3, {4, 5, 800}, {}},
      {"MarksOnBothSidesOfTheEnd", 3, {3, 4}, {3}},
      {"FullListWalkedToSlotEightHundred", 800, {1, 799, 800}, {1, 799, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    AllocateProgramData();
    Create({toudat::MakeRow(20, 1, 1, "前", 1, 0)});
    for (int k : c.marks) SelectionMarks[static_cast<std::size_t>(k)] = -1;
    StatementList list = List(c.lines);
    WriteCashBookRows(list);
    const std::vector<rav::CashBookRow> rows = NewRows(1);
    ASSERT_EQ(rows.size(), c.daysWritten.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const StatementLine& line = list[static_cast<std::size_t>(c.daysWritten[i])];
      EXPECT_EQ(rows[i].NO, 21 + static_cast<int>(i));
      EXPECT_EQ(rows[i].TUK, line.month);
      EXPECT_EQ(rows[i].HIN, line.day);
      EXPECT_EQ(rows[i].TEK, line.description);
      EXPECT_EQ(rows[i].NYU, line.receipt);
      EXPECT_EQ(rows[i].SYU, line.payment);
    }
    // The table is closed again: it opens on the same channel.
    plat::isam::OpenTable("C:\\DATA\\TOU.DAT", rav::kCashBookTable, rav::kCashBookChannel,
                          rav::CashBookLayout());
    plat::isam::CloseTable(rav::kCashBookChannel);
  }
}

// A failure part-way leaves the table exactly as it was and the channel free,
// so that the import can simply run again.
class WriterFailureTest : public WriterTest {
 protected:
  // Schema the data file carries (an index that refuses some rows, say).
  void AddSchema(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  // `number` empty: any error number. With `source`, the import is recorded.
  void ExpectFailureLeavesTableAsItWas(std::optional<int> number,
                                       const DownloadFacts* source = nullptr) {
    const std::vector<rav::CashBookRow> before = toudat::ReadRows(file_);
    const std::size_t imports = toudat::ListImports(file_).size();
    try {
      WriteCashBookRows(List(5), source);
      FAIL() << "no error";
    } catch (const plat::DosError& e) {
      if (number) {
        EXPECT_EQ(e.number(), *number) << e.what();
      }
    }
    const std::vector<rav::CashBookRow> after = toudat::ReadRows(file_);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(rav::ToRecord(after[i]), rav::ToRecord(before[i]));
    }
    EXPECT_TRUE(toudat::IntegrityOk(file_));
    EXPECT_EQ(toudat::ListImports(file_).size(), imports);
    plat::isam::OpenTable("C:\\DATA\\TOU.DAT", rav::kCashBookTable, rav::kCashBookChannel,
                          rav::CashBookLayout());
    plat::isam::CloseTable(rav::kCashBookChannel);
  }
};

TEST_F(WriterFailureTest, StoreErrorOnTheThirdInsert) {
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  // The data file refuses the third new row: it holds the same month as the
  // second in a unique index of the rows from day 2 on (the lines are on
  // days 1 to 5 of one month).
  AddSchema("CREATE UNIQUE INDEX refuse_third ON GENKIN (TUK) WHERE HIN >= 2");
  Mark({1, 2, 3, 4, 5});
  ExpectFailureLeavesTableAsItWas(std::nullopt);
}

TEST_F(WriterFailureTest, RowNumberBeyond32767) {
  Create({toudat::MakeRow(32765, 1, 1, "前", 1, 0)});
  Mark({1, 2, 3, 4});
  ExpectFailureLeavesTableAsItWas(6);
}

TEST_F(WriterFailureTest, MissingNoIndex) {
  toudat::CreateOptions options;
  options.noidx = false;
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)}, options);
  Mark({1});
  ExpectFailureLeavesTableAsItWas(plat::err::kIndexNotFound);
}

TEST_F(WriterTest, AnImportIsRecordedWithItsRows) {
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  Mark({2, 4});
  const DownloadFacts source = FactsOf("A:\\JA0501.API", "the file's bytes");
  const WrittenRows written = WriteCashBookRows(List(5), &source);
  EXPECT_EQ(written.count, 2);
  EXPECT_EQ(written.firstNo, 41);
  EXPECT_EQ(written.lastNo, 42);
  const std::vector<rav::ImportEntry> imports = toudat::ListImports(file_);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].path, "A:\\JA0501.API");
  EXPECT_EQ(imports[0].size, 16);
  EXPECT_EQ(imports[0].hash, rav::Sha256("the file's bytes"));
  EXPECT_EQ(imports[0].firstNo, 41);
  EXPECT_EQ(imports[0].lastNo, 42);
  // Each digest is of the row as it stands in GENKIN.
  const std::vector<rav::CashBookRow> rows = toudat::ReadRows(file_);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(imports[0].rows.size(), 2u);
  EXPECT_EQ(imports[0].rows[0], rav::RowDigest(rav::ToRecord(rows[1])));
  EXPECT_EQ(imports[0].rows[1], rav::RowDigest(rav::ToRecord(rows[2])));
  // Nothing marked: nothing written, nothing recorded.
  SelectionMarks.assign(kMarkSlots, kUnmarked);
  EXPECT_EQ(WriteCashBookRows(List(5), &source).count, 0);
  EXPECT_EQ(toudat::ListImports(file_).size(), 1u);
}

// The rows and their record land together: a record that cannot be written
// takes the rows back with it.
TEST_F(WriterFailureTest, TheRecordCannotBeCreated) {
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  // A view of that name stands where the table would be created.
  AddSchema("CREATE VIEW TORIKOMI AS SELECT 1");
  Mark({1, 2});
  const DownloadFacts source = FactsOf("A:\\JA.API", "x");
  ExpectFailureLeavesTableAsItWas(std::nullopt, &source);
}

TEST_F(WriterFailureTest, TheRecordRefusesTheImport) {
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  Mark({1, 2});
  const DownloadFacts source = FactsOf("A:\\JA.API", "x");
  WriteCashBookRows(List(5), &source);
  // The record takes no second import of the same content.
  AddSchema("CREATE UNIQUE INDEX refuse ON TORIKOMI (HAS)");
  ExpectFailureLeavesTableAsItWas(std::nullopt, &source);
}

}  // namespace
}  // namespace stmtimp
