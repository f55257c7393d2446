// The cash-book writer on a real TOU.DAT: numbering, the fields taken over
// from the last row, the walk over the marks, and all-or-nothing inserts.
#include "importer/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

  // The names of the tables of a database file, in name order.
  static std::string Tables(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                       " WHERE type = 'table' ORDER BY name)",
                       -1, &s, nullptr);
    std::string names;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr) {
      names = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return names;
  }
  static std::string Bytes(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return "(not a file)";
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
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
  // `words`: a part of the error's text, when given.
  void ExpectFailureLeavesTableAsItWas(std::optional<int> number,
                                       const DownloadFacts* source = nullptr,
                                       const std::string& words = "") {
    const std::vector<rav::CashBookRow> before = toudat::ReadRows(file_);
    const std::size_t imports = toudat::ListImports(file_).size();
    try {
      WriteCashBookRows(List(5), source);
      FAIL() << "no error";
    } catch (const plat::DosError& e) {
      if (number) {
        EXPECT_EQ(e.number(), *number) << e.what();
      }
      EXPECT_THAT(e.what(), ::testing::HasSubstr(words));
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

// An index the writer relies on that is not what it must be: the data file
// needs repair, and nothing is written.
TEST_F(WriterFailureTest, IndexesNotAsTheProgramsRelyOnThem) {
  struct Case {
    std::string name;
    std::string sql;
    std::string words;  // of the refusal
  };
  const std::vector<Case> cases = {
      {"NoidxOnAnotherField", "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (TUK)",
       "noidx of GENKIN is on TUK"},
      {"NoidxPartial", "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (NO) WHERE NO > 0",
       "partial index"},
      {"NoidxOnAnExpression", "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (NO + 1)",
       "an expression"},
      {"GenidxOnOtherFields", "DROP INDEX genidx; CREATE INDEX genidx ON GENKIN (GAM, NO)",
       "genidx of GENKIN is on GAM, NO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
    AddSchema(c.sql);
    Mark({1, 2});
    ExpectFailureLeavesTableAsItWas(plat::err::kNeedsRepair, nullptr, c.words);
  }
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

// The record of imports is a file of its own beside TOU.DAT; TOU.DAT holds
// GENKIN alone, and the rows and their record commit together.
TEST_F(WriterTest, TheRecordIsAFileOfItsOwnBesideTheDataFile) {
  const rav::CashBookRow last =
      toudat::MakeRow(40, 1, 1, "前", 1, 0, "経済出納簿", 3, "201", "肥料費", "備考");
  Create({last});
  Mark({1, 2});
  const DownloadFacts source = FactsOf("A:\\JA.API", "x");
  const WrittenRows written = WriteCashBookRows(List(5), &source);
  EXPECT_EQ(written.count, 2);
  EXPECT_EQ(written.recordError, 0);
  // The record keeps the fields every row took over from the last one.
  const std::vector<rav::ImportEntry> imports = toudat::ListImports(file_);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].inherited, rav::InheritedOf(rav::ToRecord(last)));
  const std::filesystem::path record = file_.parent_path() / "TORIKOMI.DAT";
  ASSERT_TRUE(std::filesystem::is_regular_file(record));
  EXPECT_EQ(std::filesystem::status(record).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Tables(file_), "GENKIN");
  EXPECT_EQ(Tables(record), "TORIKOMI");
  ASSERT_EQ(toudat::ListImports(file_).size(), 1u);
  EXPECT_EQ(toudat::ListImports(file_)[0].firstNo, 41);
}

// A record file that cannot be read or takes no record never stops the
// import: the rows are written, the record file is left as it was, and the
// outcome says why the import is not recorded.
TEST_F(WriterTest, ARecordFileThatTakesNoRecordLeavesTheImportUnrecorded) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    int error;
  };
  auto sqliteFile = [](const std::string& sql) {
    return [sql](const std::filesystem::path& record) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(record.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    };
  };
  const std::vector<Case> cases = {
      {"ADirectory", [](const std::filesystem::path& r) { std::filesystem::create_directory(r); },
       plat::err::kNeedsRepair},
      {"NotADatabase",
       [](const std::filesystem::path& r) {
         std::ofstream(r) << "plain text, not a database, long enough to be read as one";
       },
       plat::err::kNeedsRepair},
      {"ALinkToAFile",
       [](const std::filesystem::path& r) {
         std::ofstream(r.parent_path() / "ELSEWHERE") << "";
         std::filesystem::create_symlink(r.parent_path() / "ELSEWHERE", r);
       },
       plat::err::kNeedsRepair},
      {"AViewWhereTheTableWouldBe", sqliteFile("CREATE VIEW TORIKOMI AS SELECT 1 AS ID"),
       plat::err::kNeedsRepair},
      {"ATableOfOtherColumns", sqliteFile("CREATE TABLE TORIKOMI (X)"), plat::err::kNeedsRepair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file_.parent_path());
    std::filesystem::create_directory(file_.parent_path());
    Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
    const std::filesystem::path record = file_.parent_path() / "TORIKOMI.DAT";
    c.make(record);
    const std::string recordBefore = Bytes(record);
    Mark({1, 2});
    const DownloadFacts source = FactsOf("A:\\JA.API", "x");
    const WrittenRows written = WriteCashBookRows(List(5), &source);
    EXPECT_EQ(written.count, 2);
    EXPECT_EQ(written.recordError, c.error);
    EXPECT_EQ(toudat::ReadRows(file_).size(), 3u);
    EXPECT_EQ(Tables(file_), "GENKIN");
    EXPECT_EQ(Bytes(record), recordBefore);
  }
}

// A record file another program keeps locked past the busy wait is 75, as a
// locked data file is, and nothing is written: going on without the record
// there would let a second session write what the first one is writing.
TEST_F(WriterTest, ARecordFileLockedByAnotherProgramIs75) {
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  Mark({1, 2});
  const DownloadFacts source = FactsOf("A:\\JA.API", "x");
  ASSERT_EQ(WriteCashBookRows(List(5), &source).count, 2);
  sqlite3* other = nullptr;
  const std::filesystem::path record = file_.parent_path() / "TORIKOMI.DAT";
  ASSERT_EQ(sqlite3_open(record.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    WriteCashBookRows(List(5), &source, 1);
    ADD_FAILURE() << "written beside a locked record file";
  } catch (const plat::DosError& e) {
    EXPECT_EQ(e.number(), plat::err::kFileAccess) << e.what();
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(toudat::ReadRows(file_).size(), 3u);
  EXPECT_EQ(toudat::ListImports(file_).size(), 1u);
}

// Two sessions on the review of the same file, both answered Y at the same
// moment: the second finds the first one's import inside its own write
// transaction and writes nothing. Each round forks two importers that start
// together; no line is ever in the book twice.
TEST_F(WriterTest, TwoSessionsImportingOneFileAtOnceWriteItOnce) {
  constexpr int kRounds = 100;
  constexpr int kLines = 5;
  const DownloadFacts source = FactsOf("A:\\JA.API", "one file's bytes");
  int meanwhile = 0;
  // The data file every round starts from, made once and copied in.
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  const std::filesystem::path pristine = drives_.Host('C') / "PRISTINE.DAT";
  std::filesystem::copy_file(file_, pristine);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(file_.parent_path());
    std::filesystem::create_directory(file_.parent_path());
    std::filesystem::copy_file(pristine, file_);
    Mark({1, 2, 3, 4, 5});
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int session = 0; session < 2; ++session) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        char go = 0;
        if (read(start[0], &go, 1) != 1) _exit(9);
        try {
          const WrittenRows w = WriteCashBookRows(List(kLines), &source, 0);
          if (w.recordError != 0) _exit(6);
          _exit(w.importedMeanwhile ? 1 : w.count == kLines ? 0 : 8);
        } catch (const plat::DosError& e) {
          _exit(e.number() == plat::err::kFileAccess ? 2 : 7);
        }
      }
      children.push_back(pid);
    }
    close(start[0]);
    // Both go at once.
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    close(start[1]);
    std::vector<int> outcomes;
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      outcomes.push_back(WEXITSTATUS(status));
    }
    std::sort(outcomes.begin(), outcomes.end());
    // One wrote; the other found that import (or, at worst, was told the
    // file is locked: 75 on the screen, nothing written).
    EXPECT_EQ(outcomes[0], 0);
    EXPECT_TRUE(outcomes[1] == 1 || outcomes[1] == 2) << outcomes[1];
    if (outcomes[1] == 1) ++meanwhile;
    const std::vector<rav::CashBookRow> rows = toudat::ReadRows(file_);
    ASSERT_EQ(rows.size(), 1u + kLines) << "a line is in the book twice";
    EXPECT_EQ(toudat::ListImports(file_).size(), 1u);
  }
  RecordProperty("second sessions that found the first one's import", meanwhile);
}

// A session that saw an earlier import on its review (and went on anyway)
// imports again; one that saw none does not write over an import made since.
TEST_F(WriterTest, TheImportSeenOnTheReviewIsNoObstacle) {
  Create({toudat::MakeRow(40, 1, 1, "前", 1, 0)});
  Mark({1, 2});
  const DownloadFacts source = FactsOf("A:\\JA.API", "x");
  const WrittenRows first = WriteCashBookRows(List(5), &source, 0);
  ASSERT_EQ(first.count, 2);
  const std::int64_t seen = toudat::ListImports(file_).back().id;
  const WrittenRows blocked = WriteCashBookRows(List(5), &source, 0);
  EXPECT_EQ(blocked.count, 0);
  ASSERT_TRUE(blocked.importedMeanwhile);
  EXPECT_EQ(blocked.importedMeanwhile->id, seen);
  EXPECT_EQ(toudat::ReadRows(file_).size(), 3u);
  const WrittenRows again = WriteCashBookRows(List(5), &source, seen);
  EXPECT_EQ(again.count, 2);
  EXPECT_FALSE(again.importedMeanwhile);
  EXPECT_EQ(toudat::ReadRows(file_).size(), 5u);
  EXPECT_EQ(toudat::ListImports(file_).size(), 2u);
}

}  // namespace
}  // namespace stmtimp
