// Completing the accounts of imported rows in the stand-in main program: the
// proposals learned from the book, which rows still wait, and the screen.
#include "tools/ravmain/completion.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/store/isam.h"
#include "platform/text/sjis.h"
#include "shared/handover.h"
#include "shared/import_log.h"
#include "tests/support/case_name.h"
#include "tests/support/drives.h"
#include "tests/support/importer_rig.h"
#include "tools/ravmain/ravmain.h"
#include "tools/ravmain/suggest.h"
#include "tools/toudat/toudat.h"

namespace {

using testsupport::Sjis;

// A completed row: an account code and name of its own.
rav::CashBookRow Completed(int no, std::string_view tek, std::int64_t in, std::int64_t out,
                           int dept, std::string_view code, std::string_view name) {
  // Month, day and book are fixed here, so these rows differ by number, description, amounts,
  // department and account alone.
  return toudat::MakeRow(no, 4, 1, tek, in, out, "経済出納簿", dept, code, name);
}

// One learning history and one question put to it. An empty `want` means that no account may be
// proposed, and `same` then goes unchecked because the comparing loop has no turns.
struct HintCase {
  const char* name;
  std::vector<rav::CashBookRow> learned;
  rav::CashBookRow row;
  std::vector<std::pair<std::string, int>> want;  // account code, uses; in order
  bool same = false;
};

class Hints : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hints, ProposeTheAccountsUsedBefore) {
  ravmain::AccountHints hints;
  for (const rav::CashBookRow& r : GetParam().learned) hints.Learn(r);
  const std::vector<ravmain::Suggestion> got = hints.For(GetParam().row);
  // Stops the test on a wrong count, because the loop below indexes `want` by the positions of
  // `got`.
  ASSERT_EQ(got.size(), GetParam().want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // KAM is a fixed-width field, so the code is taken by its length of three bytes and not up to
    // a terminator.
    EXPECT_EQ(std::string(got[i].accounts.KAM.data(), 3), GetParam().want[i].first) << i;
    EXPECT_EQ(got[i].uses, GetParam().want[i].second) << i;
    // The flag tells proposals from an equal description apart from those that rest on a shared
    // beginning. A case expects one kind throughout.
    EXPECT_EQ(got[i].sameDescription, GetParam().same) << i;
  }
}

// An expense (nothing in, 5000 out) without an account. Its description has no month at the end,
// so it is the whole beginning of ﾃﾞﾝｷﾘｮｳｷﾝ4ｶﾞﾂ but shares just ﾃﾞﾝ, three bytes, with ﾃﾞﾝﾜﾘｮｳｷﾝ.
const rav::CashBookRow kElectricity = toudat::MakeRow(90, 5, 1, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 5000);

// In the first case 511 is learned first, yet 512 leads with two uses against one. In the second
// the text is equal, but 300 came in while the asked row pays out, so nothing is proposed. In the
// third two different descriptions share nine bytes with the asked one, and their uses add up to
// 512 twice; the telephone row shares three bytes and drops out.
INSTANTIATE_TEST_SUITE_P(
    Book, Hints,
    ::testing::Values(HintCase{"SameDescriptionMostUsedFirst",
                               {Completed(1, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 4000, 1, "511", "水道光熱費"),
                                Completed(2, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 4100, 1, "512", "動力光熱費"),
                                Completed(3, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 4200, 1, "512", "動力光熱費")},
                               kElectricity,
                               {{"512", 2}, {"511", 1}},
                               true},
                      HintCase{"AnotherKindOfAmountIsNotTheSameDescription",
                               {Completed(1, "ﾃﾞﾝｷﾘｮｳｷﾝ", 300, 0, 1, "401", "雑収入")},
                               kElectricity,
                               {}},
                      HintCase{"TheLongestSharedBeginningWins",
                               {Completed(1, "ﾃﾞﾝｷﾘｮｳｷﾝ4ｶﾞﾂ", 0, 4000, 1, "512", "動力光熱費"),
                                Completed(2, "ﾃﾞﾝｷﾘｮｳｷﾝ3ｶﾞﾂ", 0, 4000, 1, "512", "動力光熱費"),
                                Completed(3, "ﾃﾞﾝﾜﾘｮｳｷﾝ", 0, 4000, 1, "520", "通信費")},
                               kElectricity,
                               {{"512", 2}}},
                      HintCase{"FullWidthCharactersAreNotCutInHalf",
                               // ﾃ電気 and ﾃ電記 share three bytes and the first byte of 気/記:
                               // four bytes, but only three of whole characters.
                               {Completed(1, "ﾃ電記", 0, 4000, 1, "520", "通信費")},
                               toudat::MakeRow(90, 5, 1, "ﾃ電気", 0, 5000),
                               {}},
                      HintCase{"TooShortABeginningSaysNothing",
                               {Completed(1, "ﾃﾞﾝﾎﾟｳ", 0, 4000, 1, "520", "通信費")},
                               kElectricity,
                               {}},
                      HintCase{"NothingLearned", {}, kElectricity, {}}),
    testsupport::CaseName{});

// The five rows carry five different codes, 100 to 104, used once each, so uses cannot rank them.
// The test fixes how many come back and leaves open which.
TEST(Hints, AtMostTheNumberAsked) {
  ravmain::AccountHints hints;
  for (int i = 0; i < 5; ++i) {
    hints.Learn(Completed(i + 1, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 10, 1, std::to_string(100 + i), "科目"));
  }
  EXPECT_EQ(hints.For(kElectricity, 3).size(), 3u);
}

class Completion : public ::testing::Test {
 protected:
  // The block and RAV.DER name the same data directory, so a run that fills its block from RAV.DER
  // still works on `file_`. The directory has to exist before it is made current and before the
  // data file is created in it.
  void SetUp() override {
    drives_.MakeDir("C:\\RAV\\DATA");
    plat::ChangeDirectory("C:\\RAV");
    plat::isam::SetEngineResident(true);
    rav::HandOver() = testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, "");
    file_ = drives_.Host('C') / "RAV" / "DATA" / "TOU.DAT";
    toudat::CreateDataFile(file_);
    drives_.WriteFile("C:\\RAV\\RAV.DER", "C:\\RAV\\DATA\\,X\r\n");
  }

  // Rows 1-3 completed by hand; rows 4-6 written by an import that took over
  // the accounts of row 3; `undone` marks the import undone.
  void BookWithAnImport() {
    // Rows 4 to 6 all carry department 1 and 401 from row 3, although rows 4 and 6 are expenses.
    // That makes a borrowed account easy to tell from a learned one.
    std::vector<rav::CashBookRow> rows = {
        Completed(1, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 4000, 2, "512", "動力光熱費"),
        Completed(2, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 4100, 2, "512", "動力光熱費"),
        Completed(3, "ｺﾒｳﾘｱｹﾞ", 90000, 0, 1, "401", "米売上"),
        Completed(4, "ﾃﾞﾝｷﾘｮｳｷﾝ", 0, 4300, 1, "401", "米売上"),
        Completed(5, "ｺﾒｳﾘｱｹﾞ2", 50000, 0, 1, "401", "米売上"),
        Completed(6, "ﾋﾘｮｳﾀﾞｲ", 0, 7000, 1, "401", "米売上"),
    };
    toudat::AppendRows(file_, rows);
    rav::ImportEntry entry;
    entry.when = "2026-05-04 10:15:00";
    entry.path = "A:\\JA0504.API";
    entry.firstNo = 4;
    entry.lastNo = 6;
    // Index 3 is the row with NO 4, the first of the import. The digests keep the rows as the
    // import wrote them, so a later change to a row shows as a mismatch.
    for (std::size_t i = 3; i < rows.size(); ++i) {
      entry.rows.push_back(rav::RowDigest(rav::ToRecord(rows[i])));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    // The flag is true here, where the record is first written; the later calls in these tests
    // pass false and work on the record that is already there.
    rav::AttachRecord(db, rav::RecordFileBeside(file_), true);
    rav::RecordImport(db, entry);
    sqlite3_close(db);
  }

  // The connection is closed before the book is returned, so the tests use its waiting rows and
  // hints without a database behind them.
  ravmain::CompletionBook Read() {
    sqlite3* db = nullptr;
    // An ASSERT macro needs a function returning void, so a failed open is reported with EXPECT
    // and the function goes on.
    EXPECT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    rav::AttachRecord(db, rav::RecordFileBeside(file_), false);
    ravmain::CompletionBook book = ravmain::ReadCompletionBook(db, true);
    sqlite3_close(db);
    return book;
  }

  // Reads the data file anew at each call, so it sees what a program run has just saved. A missing
  // row gives "gone", which can equal no three-digit code.
  std::string Code(int no) {
    for (const rav::CashBookRow& r : toudat::ReadRows(file_)) {
      if (r.NO == no) return std::string(r.KAM.data(), 3);
    }
    return "gone";
  }

  testsupport::TempDrives drives_{"C"};
  std::filesystem::path file_;
};

TEST_F(Completion, TheImportedRowsAsWrittenWaitAndTheOthersTeach) {
  BookWithAnImport();
  // Row 5 completed already by hand: it no longer waits.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  // Changing 401 to 402 is enough to make row 5 differ from its recorded digest. The cast stores
  // the code as a BLOB, since SQLite holds TEXT and BLOB of the same bytes to be unequal.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE GENKIN SET KAM = CAST('402' AS BLOB) WHERE NO = 5", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const ravmain::CompletionBook book = Read();
  ASSERT_EQ(book.waiting.size(), 2u);
  EXPECT_EQ(book.waiting[0].NO, 4);
  EXPECT_EQ(book.waiting[1].NO, 6);
  // Rows 1, 2, 3 and 5 taught; the waiting rows' borrowed accounts did not.
  const auto proposals = book.hints.For(book.waiting[0]);
  // Rows 1 and 2 give 512 its two uses. Had row 4 taught its own borrowed 401, a second proposal
  // would stand here.
  ASSERT_EQ(proposals.size(), 1u);
  EXPECT_EQ(std::string(proposals[0].accounts.KAM.data(), 3), "512");
  EXPECT_EQ(proposals[0].uses, 2);
}

TEST_F(Completion, AnUndoneImportLeavesNothingWaiting) {
  BookWithAnImport();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  rav::AttachRecord(db, rav::RecordFileBeside(file_), false);
  // The undo goes through a connection of its own that is closed before Read opens the file again,
  // so the check rests on what was stored.
  ASSERT_EQ(rav::UndoImport(db).status, rav::UndoStatus::Undone);
  sqlite3_close(db);
  EXPECT_TRUE(Read().waiting.empty());
}

TEST_F(Completion, EnterTakesTheProposalAndEKeysInTheAccounts) {
  BookWithAnImport();
  // Row 4: Enter takes 512. Row 5 (ｺﾒｳﾘｱｹﾞ2, like ｺﾒｳﾘｱｹﾞ): Down skips it.
  // Row 6 has no proposal: E, department 3, code 530, name typed.
  std::vector<std::string> keys = {
      "5", plat::key::kEnter, plat::key::kDown, "e", "\b", "3", plat::key::kEnter, "5", "3",
      "0", plat::key::kEnter};
  // The name is four bytes in Shift-JIS. It is cut after two, so that each key press brings one
  // whole full-width character.
  const std::string name = Sjis("肥料");
  keys.push_back(name.substr(0, 2));
  keys.push_back(name.substr(2, 2));
  for (const std::string& k : {plat::key::kEnter, plat::key::kEsc, std::string("q")}) {
    keys.push_back(k);
  }
  const auto run = testsupport::RunWithKeys(keys, [] { ravmain::RunRavMain(); });
  // Equal counts show that the run neither ended early nor left keys over, which keeps the screen
  // indexes below in step with the keys.
  ASSERT_EQ(run.keysTaken(), keys.size());

  // Entry i is the screen on view when key i was asked for: 0 is the menu, 1 the list before
  // Enter, and 2 the list after row 4 was saved.
  const plat::ScreenModel& first = run.screensAtKeys[1];
  EXPECT_EQ(first.Utf8(4, 3, 5), "    4") << first.Dump();
  EXPECT_EQ(first.Utf8(20, 3, 39), "1   2 512 動力光熱費    2回（同じ摘要）") << first.Dump();
  EXPECT_EQ(run.screensAtKeys[2].Utf8(4, 1, 2), "済");
  // The proposals now belong to row 5. Its ｺﾒｳﾘｱｹﾞ2 begins like the ｺﾒｳﾘｱｹﾞ of row 3, which was
  // used once, so no mark for an equal description is expected.
  EXPECT_EQ(run.screensAtKeys[2].Utf8(20, 3, 16), "1   1 401 米売上") << "the similar ｺﾒｳﾘｱｹﾞ";

  const std::vector<rav::CashBookRow> rows = toudat::ReadRows(file_);
  ASSERT_EQ(rows.size(), 6u);
  // Index 3 is NO 4. Its department changes from the import's 1 to the 2 of rows 1 and 2, so a
  // proposal brings the department along with the code.
  EXPECT_EQ(rows[3].BUM, 2);
  EXPECT_EQ(Code(4), "512");
  EXPECT_EQ(Code(5), "401") << "skipped: as the import wrote it";
  EXPECT_EQ(rows[5].BUM, 3);
  EXPECT_EQ(Code(6), "530");
  // KAN is twelve bytes wide, so the typed four-byte name is compared in its fixed-width form.
  EXPECT_EQ(std::string(rows[5].KAN.data(), 12), sjis::FixedWhole(name, 12));
  // Nothing but the accounts changed.
  EXPECT_EQ(rows[5].TEK, toudat::MakeRow(6, 4, 1, "ﾋﾘｮｳﾀﾞｲ", 0, 0).TEK);
  EXPECT_EQ(rows[5].SYU, plat::Currency::FromUnits(7000));
}

TEST_F(Completion, ARowChangedMeanwhileIsNotWritten) {
  BookWithAnImport();
  ravmain::CompletionBook book = Read();
  ASSERT_FALSE(book.waiting.empty());
  // A copy, so that the change to SYU below leaves the row in `book` as it was read.
  rav::CashBookRow shown = book.waiting[0];
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ravmain::Accounts accounts{5, {'5', '1', '2'}, {}};
  shown.SYU = plat::Currency::FromUnits(1);  // the row as shown differs from the book's
  // The refusal is tried first. A save that succeeded would change the stored row, and a false
  // after it would no longer point to SYU, which is 1 here and 4300 in the book.
  EXPECT_FALSE(ravmain::SaveAccounts(db, shown, accounts));
  // The same accounts go in with the unaltered row, which shows that the row and not the accounts
  // caused the refusal.
  EXPECT_TRUE(ravmain::SaveAccounts(db, book.waiting[0], accounts));
  sqlite3_close(db);
  EXPECT_EQ(Code(4), "512");
}

}  // namespace
