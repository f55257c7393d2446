// Data files that carry SQL of their own, or indexes on other fields than the
// programs rely on: the importer, the undo, STARTCHK and `toudat check` each
// refuse the file, and not a byte of it changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/writer.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/error.h"
#include "platform/store/isam_sql.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "startcheck/startcheck.h"
#include "tests/support/case_name.h"
#include "tests/support/drives.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so that a comparison of two readings covers each byte as stored.
// A file that cannot be opened reads as an empty string.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SQL run on the file by a connection of the test's own (not the store's).
void RunOn(const fs::path& file, const std::string& sqlText) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a wrong path fails here and does not leave a new, empty database
  // behind.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  // One call runs all the statements in the text, which the cases that drop an index and create
  // another under its name need.
  const int rc = sqlite3_exec(db, sqlText.c_str(), nullptr, nullptr, &message);
  // The message is copied, freed and the connection closed before the result is asserted: a
  // failing ASSERT returns at once and would leave both behind.
  const std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

stmtimp::StatementList Lines(int count) {
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  for (int k = 1; k <= count; ++k) {
    list[static_cast<std::size_t>(k)] = testsupport::StatementLineOf(
        k, 5, k, "ﾃｽﾄ" + std::to_string(k), std::int64_t{k} * 10000, 0);
  }
  return list;
}

// One way to spoil a sound data file. `word` has to appear in the first problem the check lists,
// not just in any of them.
struct HostileCase {
  const char* name;
  const char* sql;   // what the file is made to carry after one clean import
  const char* word;  // what the check's words name
  // GoogleTest finds this by argument lookup and prints the case by its name, not as raw bytes.
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

// Builds a sound book, imports into it, spoils it and then keeps its bytes, so each test compares
// with the spoilt file and not with the sound one.
class HostileDataFileTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    stmtimp::AllocateProgramData();
    drives_.MakeDir("C:\\DATA");
    // The hand-over block outlives a single test, so it is reset before the fields needed here are
    // set.
    rav::HandOver() = rav::HandOverBlock{};
    // The importer and STARTCHK are given no path in their calls, while the toudat functions take
    // file_. The directory here and file_ must therefore lead to the same TOU.DAT.
    rav::HandOver().DataDirectory = "C:\\DATA\\";
    file_ = drives_.Host('C') / "DATA" / "TOU.DAT";
    // A book with rows 1 to 3, a leftover index for STARTCHK to drop, and one
    // import (rows 4 and 5) to undo.
    toudat::CreateDataFile(file_, {.leftoverIndexes = {"TUKIDX"}});
    toudat::AppendRows(file_, {toudat::MakeRow(1, 4, 1, "前期繰越", 500, 0),
                               toudat::MakeRow(2, 4, 2, "肥料代", 0, 120),
                               toudat::MakeRow(3, 4, 3, "種苗代", 0, 80)});
    stmtimp::SelectionMarks[1] = stmtimp::kMarked;
    stmtimp::SelectionMarks[2] = stmtimp::kMarked;
    const stmtimp::DownloadFacts first = stmtimp::FactsOf("A:\\FIRST.API", "first");
    // The import has to succeed before the SQL runs, or the undo would have nothing to refuse. A
    // fatal failure in SetUp, also one inside RunOn, keeps the test body from running.
    ASSERT_EQ(stmtimp::WriteCashBookRows(Lines(2), &first).count, 2);
    RunOn(file_, GetParam().sql);
    before_ = Bytes(file_);
  }

  testsupport::TempDrives drives_{"C"};
  fs::path file_;
  std::string before_;
};

TEST_P(HostileDataFileTest, TheImporterRefusesAndWritesNothing) {
  // Name and content differ from the first download, so this import is not a repeat of one already
  // recorded.
  const stmtimp::DownloadFacts second = stmtimp::FactsOf("A:\\SECOND.API", "second");
  EXPECT_EQ(testsupport::ErrorOf([&] { stmtimp::WriteCashBookRows(Lines(2), &second); }),
            plat::err::kNeedsRepair);
  // Compared inside EXPECT_TRUE so that a difference prints the short message and not two binary
  // files.
  EXPECT_TRUE(Bytes(file_) == before_) << "the data file changed";
}

TEST_P(HostileDataFileTest, TheUndoRefusesAndDeletesNothing) {
  EXPECT_EQ(testsupport::ErrorOf([&] { toudat::UndoImport(file_, std::nullopt); }),
            plat::err::kNeedsRepair);
  EXPECT_TRUE(Bytes(file_) == before_) << "the data file changed";
}

TEST_P(HostileDataFileTest, TheCheckNamesWhatTheProgramsRefuse) {
  const toudat::CheckResult result = toudat::CheckDataFile(file_);
  // Fatal, because front() below must not be called on an empty list.
  ASSERT_TRUE(result.Refused());
  EXPECT_NE(result.problems.front().find(GetParam().word), std::string::npos)
      << result.problems.front();
  // Names from the file reach the terminal as printable text only.
  for (const std::string& problem : result.problems) {
    // The cast matters: where char is signed, bytes from 0x80 up are negative and would fail the
    // comparison although they belong to Japanese text. The escape case puts 0x1B into a name,
    // which must arrive spelled out as \x1B.
    for (const char c : problem) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << problem;
  }
  EXPECT_TRUE(Bytes(file_) == before_) << "the data file changed";
}

// STARTCHK reports the file as one to repair (88), drops nothing and starts
// the main program.
TEST_P(HostileDataFileTest, StartCheckReportsItAndDropsNothing) {
  // Collects the screen at each wait for a key. Two keys are scripted but one stop is expected, so
  // a further report, such as one for a dropped TUKIDX, would show as a second entry.
  std::vector<plat::ScreenModel> atKeys;
  const plat::HookHandle keys =
      plat::UseScriptedKeys({" ", " "}, [&](const plat::ScreenModel& s) { atKeys.push_back(s); });
  std::optional<std::string> chainedTo;
  const plat::HookHandle intercept =
      plat::InterceptChain([&](const std::string& program) { chainedTo = program; });
  // The intercepted chain leaves RunStartCheck as an exception, so landing in the empty handler is
  // the expected way out.
  try {
    startchk::RunStartCheck();
  } catch (const plat::ChainIntercepted&) {
  }
  ASSERT_EQ(atKeys.size(), 1u);
  const std::string repair = "データファイルに問題があります。ＲＡＶメインで修復措置をして下さい";
  // The width is counted in Shift-JIS bytes, two for each full-width character: the 33 characters
  // take 66 columns, whereas their UTF-8 form has 99 bytes.
  EXPECT_EQ(atKeys[0].Utf8(18, 5, static_cast<int>(sjis::FromUtf8(repair).size())), repair)
      << atKeys[0].Dump();
  // An empty optional equals no string, so this also fails when no program was chained to.
  EXPECT_EQ(chainedTo, "rav.exe");
  EXPECT_TRUE(Bytes(file_) == before_) << "the data file changed";
}

// Twelve cases through four tests. Some spell a table or index in another case than the programs
// do, because SQLite ignores case in names. Case names become part of the test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDataFileTest,
    ::testing::Values(
        HostileCase{"TriggerAfterInsertDeletesRowOne",
                    "CREATE TRIGGER t AFTER INSERT ON GENKIN BEGIN DELETE FROM GENKIN WHERE NO = 1;"
                    " END",
                    "trigger"},
        HostileCase{"TriggerAfterDeleteEmptiesTheBook",
                    "CREATE TRIGGER t AFTER DELETE ON GENKIN BEGIN DELETE FROM GENKIN; END",
                    "trigger"},
        HostileCase{"TriggerBeforeInsertIgnoresTheRow",
                    "CREATE TRIGGER t BEFORE INSERT ON GENKIN BEGIN SELECT RAISE(IGNORE); END",
                    "trigger"},
        HostileCase{"TriggerNamedWithAnEscapeSequence",
                    "CREATE TRIGGER \"t\x1b[2J\" AFTER INSERT ON GENKIN BEGIN SELECT 1; END",
                    "trigger t\\x1B[2J on GENKIN"},
        HostileCase{"TriggerInAnyCaseOnAnotherTable",
                    "CREATE TABLE OTHER (X); CREATE TRIGGER t AFTER INSERT ON other"
                    " BEGIN DELETE FROM GENKIN; END",
                    "trigger"},
        HostileCase{"ViewInPlaceOfTheTable",
                    "ALTER TABLE GENKIN RENAME TO KEPT; CREATE VIEW genkin AS SELECT * FROM KEPT",
                    "view"},
        HostileCase{"NoidxOnTuk", "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (TUK)", "noidx"},
        HostileCase{"NoidxOnNoThenTuk", "DROP INDEX noidx; CREATE INDEX NOIDX ON GENKIN (NO, TUK)",
                    "noidx"},
        HostileCase{"NoidxPartial",
                    "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (NO) WHERE NO < 3", "noidx"},
        HostileCase{"NoidxOnAnExpression",
                    "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (NO + 0)", "noidx"},
        HostileCase{"GenidxOnOtherFields",
                    "DROP INDEX genidx; CREATE INDEX genidx ON GENKIN (GAM, NO)", "genidx"},
        HostileCase{"GenidxWithoutTheDay",
                    "DROP INDEX genidx; CREATE INDEX genidx ON GENKIN (TUK, NO, GAM)", "genidx"}),
    testsupport::CaseName());

// The connection the store and the tool open never runs what the file holds,
// even where a caller reaches past the checks: triggers do not fire, views do
// not read.
TEST(StoreConnectionTest, RunsNoTriggerAndNoView) {
  testsupport::TempDrives drives("C");
  const fs::path file = drives.Host('C') / "TOU.DAT";
  toudat::CreateDataFile(file);
  toudat::AppendRows(file, {toudat::MakeRow(1, 4, 1, "前期繰越", 500, 0)});
  RunOn(file,
        "CREATE TRIGGER t AFTER INSERT ON GENKIN BEGIN DELETE FROM GENKIN WHERE NO = 1; END;"
        "CREATE VIEW V AS SELECT NO FROM GENKIN");
  namespace sql = plat::isam::sql;
  sql::Db db = sql::OpenExisting(file, SQLITE_OPEN_READWRITE, "test");
  // Copies row 1 as row 2. Had the trigger fired, it would have deleted row 1 and the count below
  // would be 0, not 1.
  sql::Exec(db.get(),
            "INSERT INTO GENKIN SELECT 2, TUK, HIN, TEK, BUM, KAM, KAN, NYU, SYU, BIK, GAM"
            " FROM GENKIN");
  sql::Stmt count = sql::Prepare(db.get(), "SELECT count(*) FROM GENKIN WHERE NO = 1");
  // A column may be read only after a step that delivered a row; count(*) gives one even when
  // nothing matches.
  ASSERT_TRUE(sql::Step(db.get(), count.get(), "counting"));
  EXPECT_EQ(sqlite3_column_int(count.get(), 0), 1) << "the trigger ran";
  EXPECT_THROW(sql::Exec(db.get(), "SELECT * FROM V"), plat::DosError);
  // Nor may the connection write the schema behind SQLite's back.
  sql::Exec(db.get(), "PRAGMA writable_schema = ON");
  EXPECT_THROW(sql::Exec(db.get(), "UPDATE sqlite_master SET sql = ''"), plat::DosError);
}

}  // namespace
