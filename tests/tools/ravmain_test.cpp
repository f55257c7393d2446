// The stand-in main program: its settings file, the hand-over block it fills
// or keeps, and its menu.
#include "tools/ravmain/ravmain.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/host.h"
#include "platform/store/isam.h"
#include "shared/handover.h"
#include "shared/import_log.h"
#include "tests/support/case_name.h"
#include "tests/support/drives.h"
#include "tests/support/host_calls.h"
#include "tests/support/importer_rig.h"
#include "tools/toudat/toudat.h"

namespace {

using testsupport::Sjis;

// `bytes` is the file as it lies on disk, in either encoding. The expected texts are written in
// UTF-8 for reading here and turned into Shift-JIS for the comparison, the form in which the
// parsed settings hold them.
struct SettingsCase {
  const char* name;
  std::string bytes;
  std::string era;  // UTF-8
  std::int16_t year;
  std::string owner;  // UTF-8
};

class RavMainSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(RavMainSettings, AreReadInEitherEncoding) {
  const ravmain::Settings s = ravmain::ParseSettings(GetParam().bytes);
  EXPECT_EQ(s.era, Sjis(GetParam().era));
  EXPECT_EQ(s.year, GetParam().year);
  EXPECT_EQ(s.owner, Sjis(GetParam().owner));
}

// The second file has a comment with a semicolon, CRLF ends, spaces around the equals signs and
// keys in mixed case. The third ends without a line break and must still give year 5, while its
// unknown key is passed over and the missing ones stay empty.
INSTANTIATE_TEST_SUITE_P(
    Files, RavMainSettings,
    ::testing::Values(
        SettingsCase{"Utf8", "era=令和\nyear=8\nowner=見本　太郎\n", "令和", 8, "見本　太郎"},
        SettingsCase{"ShiftJisCrlfSpacedMixedCaseKeys",
                     Sjis("; 設定\r\nERA = 平成\r\nYear=31\r\nOwner=みのり農園\r\n"), "平成", 31,
                     "みのり農園"},
        SettingsCase{"CommentsUnknownAndMissingKeys", "# note\ncolour=blue\nyear=5", "", 5, ""},
        SettingsCase{"Empty", "", "", 0, ""}),
    testsupport::CaseName{});

class RavMain : public ::testing::Test {
 protected:
  // The common block and the hand-over block outlive a test, so both are reset. With the common
  // block empty the program counts as started from a shell, until ChainedWith fills it.
  void SetUp() override {
    drives_.MakeDir("C:\\RAV\\DATA");
    plat::ChangeDirectory("C:\\RAV");
    plat::CommonBlock().clear();
    rav::HandOver() = rav::HandOverBlock{};
    plat::isam::SetEngineResident(true);
  }
  // One test switches the engine off. The switch is shared by the whole process, so it is put back
  // even when that test fails.
  void TearDown() override { plat::isam::SetEngineResident(true); }

  // Both files are written byte for byte, so the encoding and line ends are those of the
  // arguments. An empty `ini` still leaves a file there.
  void Install(std::string_view settings, std::string_view ini) {
    drives_.WriteFile("C:\\RAV\\RAV.DER", settings);
    drives_.WriteFile("C:\\RAV\\RAVMAIN.INI", ini);
  }
  // As if a program had chained here with this block.
  void ChainedWith(const rav::HandOverBlock& block) {
    // The block is set in both its forms: encoded in the common block, and decoded in HandOver().
    plat::CommonBlock() = rav::EncodeHandOver(block);
    rav::HandOver() = block;
  }

  // In the result, screensAtKeys[i] is the screen shown when key i was asked for, so a key's
  // effect is seen at the next index.
  testsupport::ProgramRun Run(std::vector<std::string> keys) {
    return testsupport::RunWithKeys(std::move(keys), [] { ravmain::RunRavMain(); });
  }

  testsupport::TempDrives drives_{"C"};
};

TEST_F(RavMain, FromAShellFillsTheBlockFromRavDerAndItsSettings) {
  Install("C:\\RAV\\DATA\\,X\r\n", "era=令和\nyear=8\nowner=見本　太郎\n");
  ASSERT_TRUE(ravmain::StartedFromShell());
  rav::HandOverBlock block;
  ravmain::FillFromShell(block);
  // The expected block is built by the same helper as in other tests, so era and owner are
  // compared in the block's fixed-width form. The data directory is the part of the RAV.DER line
  // ahead of the comma.
  const rav::HandOverBlock want =
      testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, "見本　太郎");
  EXPECT_EQ(block.DataDirectory, want.DataDirectory);
  EXPECT_EQ(block.FiscalEra, want.FiscalEra);
  EXPECT_EQ(block.FiscalYear, 8);
  EXPECT_EQ(block.OwnerName, want.OwnerName);
}

TEST_F(RavMain, FromAShellWithoutItsFilesLeavesTheSlotsBlank) {
  // The block starts out filled, so blank slots afterwards prove that old values are cleared and
  // not just left alone. Blank means spaces for era and owner, zero for the year and an empty
  // directory.
  rav::HandOverBlock block = testsupport::MainProgramBlock("C:\\X\\", "令和", 3, "x");
  ravmain::FillFromShell(block);
  EXPECT_EQ(block.DataDirectory, "");
  EXPECT_EQ(std::string(block.FiscalEra.begin(), block.FiscalEra.end()), "    ");
  EXPECT_EQ(block.FiscalYear, 0);
  EXPECT_EQ(std::string(block.OwnerName.begin(), block.OwnerName.end()), std::string(16, ' '));
}

TEST_F(RavMain, ReachedByChainingKeepsTheBlockAndShowsTheReturnCode) {
  Install("C:\\RAV\\DATA\\,X\r\n", "era=令和\nyear=8\nowner=見本　太郎\n");
  const rav::HandOverBlock sent =
      testsupport::MainProgramBlock("C:\\FARM\\", "平成", 30, "別人", 2);
  ChainedWith(sent);

  const auto run = Run({"1"});

  ASSERT_EQ(run.keysTaken(), 1u);
  const plat::ScreenModel& menu = run.screensAtKeys[0];
  EXPECT_NE(menu.Utf8(7).find("戻りコード 2 "), std::string::npos) << menu.Dump();
  EXPECT_NE(menu.Utf8(3).find("C:\\FARM\\"), std::string::npos) << menu.Dump();
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "STMTIMP.EXE");
  EXPECT_EQ(run.dataDirectory, "C:\\FARM\\");
  EXPECT_EQ(run.returnCode, 0) << "cleared so that the next answer can be told apart";
}

TEST_F(RavMain, StartCheckIsOfferedOnlyWhenPresent) {
  Install("C:\\RAV\\DATA\\,X\r\n", "");
  // A chained start brings up the menu at once. From a shell, a STARTCHK.EXE that is present would
  // run ahead of it and take no key.
  ChainedWith(testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, ""));
  auto run = Run({"2", "q"});
  EXPECT_FALSE(run.chained);
  // Both keys are taken: 2 does nothing while the program is absent, and q then leaves.
  EXPECT_EQ(run.keysTaken(), 2u);
  EXPECT_EQ(run.screensAtKeys[0].Bytes(12), std::string(80, ' '));

  // An empty file will do, since the rig notes the name of the program chained to and the test
  // needs no more than that.
  drives_.WriteFile("C:\\RAV\\STARTCHK.EXE", "");
  run = Run({"2"});
  EXPECT_NE(run.screensAtKeys[0].Utf8(12).find("STARTCHK"), std::string::npos);
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "STARTCHK.EXE");
}

TEST_F(RavMain, FromAShellTheStartCheckRunsAheadOfTheMenu) {
  Install("C:\\RAV\\DATA\\,X\r\n", "era=令和\nyear=8\n");
  drives_.WriteFile("C:\\RAV\\STARTCHK.EXE", "");
  // Without keys to give, the run can end in a chain only if the program goes on before its menu
  // asks for one.
  const auto run = Run({});
  EXPECT_EQ(run.keysTaken(), 0u);
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "STARTCHK.EXE");
  EXPECT_EQ(run.dataDirectory, "C:\\RAV\\DATA\\") << "the block is filled before the check runs";
}

TEST_F(RavMain, EscAndQLeave) {
  Install("C:\\RAV\\DATA\\,X\r\n", "");
  for (const std::string& key : {plat::key::kEsc, std::string("q"), std::string("Q")}) {
    // Enter goes first as a key without a meaning in the menu. It must neither leave nor chain, so
    // two keys are taken.
    const auto run = Run({plat::key::kEnter, key});
    EXPECT_FALSE(run.chained);
    EXPECT_EQ(run.keysTaken(), 2u);
  }
}

TEST_F(RavMain, ShowsTheLatestTenRowsOfTheEconomicBook) {
  Install("C:\\RAV\\DATA\\,X\r\n", "");
  const auto file = drives_.Host('C') / "RAV" / "DATA" / "TOU.DAT";
  toudat::CreateDataFile(file);
  std::vector<rav::CashBookRow> rows;
  for (int no = 1; no <= 14; ++no) {
    // NO 4, 8 and 12 go into another book. That leaves eleven economic rows, one more than the
    // view holds, so NO 1 must fall out.
    rows.push_back(no % 4 == 0 ? toudat::MakeRow(no, 5, no, "現金の行", 0, 100, "現金出納簿")
                               : toudat::MakeRow(no, 5, no, "ﾐﾏｲｸﾞﾁ", std::int64_t{no} * 1000, 0));
  }
  toudat::AppendRows(file, rows);

  const auto run = Run({"3", "x", "q"});

  ASSERT_EQ(run.keysTaken(), 3u);
  const plat::ScreenModel& view = run.screensAtKeys[1];
  // economic rows 2 3 5 6 7 9 10 11 13 14: the last ten
  const std::vector<std::string> want = {"2", "3", "5", "6", "7", "9", "10", "11", "13", "14"};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const int row = 6 + static_cast<int>(i);
    EXPECT_EQ(view.Bytes(row, 1, 6), std::string(6 - want[i].size(), ' ') + want[i]) << view.Dump();
    EXPECT_NE(view.Utf8(row).find("ﾐﾏｲｸﾞﾁ"), std::string::npos);
  }
  EXPECT_EQ(view.Bytes(16), std::string(80, ' '));
}

TEST_F(RavMain, ReportsADataFileItCannotRead) {
  Install("C:\\RAV\\DATA\\,X\r\n", "");
  // Without the engine the data file cannot be read, and the view must give the number 73. The
  // spaces around it in the search keep a longer number such as 173 from matching.
  plat::isam::SetEngineResident(false);
  const auto run = Run({"3", "x", "q"});
  // Three keys taken show that the error does not end the program: x goes back to the menu, where
  // q leaves.
  ASSERT_EQ(run.keysTaken(), 3u);
  EXPECT_NE(run.screensAtKeys[1].Utf8(21).find(" 73 "), std::string::npos)
      << run.screensAtKeys[1].Dump();
}

TEST_F(RavMain, MenuItemFourListsTheImportsAndUndoesAnyOfThem) {
  Install("C:\\RAV\\DATA\\,X\r\n", "");
  ChainedWith(testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, ""));
  const auto file = drives_.Host('C') / "RAV" / "DATA" / "TOU.DAT";
  toudat::CreateDataFile(file);
  // Nothing recorded yet: no record file at all.
  auto run = Run({"4", plat::key::kEsc, "q"});
  EXPECT_EQ(run.screensAtKeys[1].Utf8(4, 3, 32), "記録された取り込みはありません。")
      << run.screensAtKeys[1].Dump();

  // Row 1 by hand; three imports of two rows each: NO 2-3, 4-5, 6-7.
  std::vector<rav::CashBookRow> rows = {toudat::MakeRow(1, 5, 1, "手入力", 10, 0)};
  for (int no = 2; no <= 7; ++no) {
    // An even NO takes in NO times 100 and an odd one pays out NO times 1000. The middle import,
    // NO 4 and 5, therefore has the totals 400 and 5,000 that the list must show.
    rows.push_back(
        toudat::MakeRow(no, 5, no, "ﾃｽﾄ", no % 2 == 0 ? no * 100 : 0, no % 2 == 0 ? 0 : no * 1000));
  }
  toudat::AppendRows(file, rows);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  rav::AttachRecord(db, rav::RecordFileBeside(file), true);
  for (int k = 0; k < 3; ++k) {
    rav::ImportEntry entry;
    entry.when = "2026-0" + std::to_string(5 + k) + "-04 10:15:00";
    entry.path = "A:\\JA0" + std::to_string(5 + k) + "04.API";
    entry.size = 1234;
    // For k = 1 this gives NO 4 to 5, and the date and file name above fall in June. The differing
    // months tell the three imports apart on the screens.
    entry.firstNo = static_cast<std::int16_t>(2 + 2 * k);
    entry.lastNo = static_cast<std::int16_t>(3 + 2 * k);
    for (int no = entry.firstNo; no <= entry.lastNo; ++no) {
      // `rows` begins with NO 1 at index 0, hence the minus one. The digest has to match the
      // stored row, or the import could not be undone later.
      entry.rows.push_back(rav::RowDigest(rav::ToRecord(rows[static_cast<std::size_t>(no - 1)])));
    }
    rav::RecordImport(db, entry);
  }
  sqlite3_close(db);

  // The list, oldest first, the cursor on the latest; Up, then Enter shows the
  // middle import's rows; U and any key but Y keeps them.
  run = Run({"4", plat::key::kUp, plat::key::kEnter, plat::key::kEsc, "u", "n", "x",
             plat::key::kEsc, "q"});
  ASSERT_EQ(run.keysTaken(), 9u);
  const plat::ScreenModel& list = run.screensAtKeys[1];
  EXPECT_EQ(list.Utf8(4, 1, 37), "  1 2026/05/04 10:15    2     2-3    ") << list.Dump();
  EXPECT_EQ(list.Utf8(5, 1, 61), "  2 2026/06/04 10:15    2     4-5             400       5,000")
      << list.Dump();
  EXPECT_EQ(list.At(6, 1).bg, 7) << "the cursor on the latest";
  EXPECT_EQ(run.screensAtKeys[2].At(5, 1).bg, 7);
  const plat::ScreenModel& shown = run.screensAtKeys[3];
  EXPECT_EQ(shown.Utf8(4, 1, 6), "     4") << shown.Dump();
  EXPECT_EQ(shown.Utf8(5, 1, 6), "     5");
  // The question names the June import, so the cursor was still on it after the view of its rows
  // was left with Esc.
  EXPECT_EQ(run.screensAtKeys[5].Utf8(5, 3, 30), "取り込み日時　2026/06/04 10:15");
  // The n was no consent, so row 1 and the six imported rows are still there.
  EXPECT_EQ(toudat::ReadRows(file).size(), 7u);

  // Back from the importer, the menu shows the latest import below the
  // return code.
  ChainedWith(testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, "", 2));
  run = Run({"q"});
  EXPECT_EQ(run.screensAtKeys[0].Utf8(8, 3, 65),
            "最後の取り込み　2026/07/04 10:15 A:\\JA0704.API 2行（ＮＯ 6 ～ 7）")
      << run.screensAtKeys[0].Dump();

  // U and Y undoes the middle one: its rows go, the others stay.
  run = Run({"4", plat::key::kUp, "u", "y", "x", plat::key::kEsc, "q"});
  ASSERT_EQ(run.keysTaken(), 7u);
  EXPECT_EQ(run.screensAtKeys[4].Utf8(12, 3, 60),
            "取り消しました。2行（ＮＯ 4 ～ 5）を出納簿から削除しました。");
  std::vector<int> left;
  for (const rav::CashBookRow& r : toudat::ReadRows(file)) left.push_back(r.NO);
  // The rows that stay keep their numbers; the gap at 4 and 5 is not closed up.
  EXPECT_EQ(left, (std::vector<int>{1, 2, 3, 6, 7}));
  // An undone import keeps its line in the list and is marked there, so the record still tells
  // that it took place.
  EXPECT_NE(run.screensAtKeys[5].Utf8(5).find("取消済"), std::string::npos)
      << run.screensAtKeys[5].Dump();
}

// The record of imports is the file beside the data file: one that cannot be
// read is reported with its number, and nothing is undone.
TEST_F(RavMain, MenuItemFourReportsARecordFileItCannotRead) {
  Install("C:\\RAV\\DATA\\,X\r\n", "");
  ChainedWith(testsupport::MainProgramBlock("C:\\RAV\\DATA\\", "令和", 8, ""));
  const auto file = drives_.Host('C') / "RAV" / "DATA" / "TOU.DAT";
  toudat::CreateDataFile(file);
  // A directory under the record's name cannot be opened as a file, whatever rights the test runs
  // with, so the failure is certain.
  std::filesystem::create_directory(file.parent_path() / "TORIKOMI.DAT");
  const auto run = Run({"4", "x", "q"});
  // Makes sure that there is a second screen before it is read below.
  ASSERT_GE(run.screensAtKeys.size(), 2u);
  EXPECT_EQ(run.screensAtKeys[1].Utf8(21, 3, 42), "取り込みの記録を読めません。エラー番号 88 ")
      << run.screensAtKeys[1].Dump();
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The host's own calls; just before the settings file is opened, its name
// is made a link out of the drives.
class SwappedAtOpen : public testsupport::HostCalls {
 public:
  explicit SwappedAtOpen(std::function<void()> swap) : swap_(std::move(swap)) {}
  int OpenForReading(const fs::path& f, std::unique_ptr<plat::host::ReadableFile>& out) override {
    // The exchange empties `swap_` before the call, so the swap happens once even if the file is
    // opened again. The name alone is compared, without its directory.
    if (swap_ && f.filename() == "RAVMAIN.INI") std::exchange(swap_, {})();
    // The real open comes after the swap and so meets the link or FIFO, while the program's lookup
    // of the name had still found a plain file.
    return Host().OpenForReading(f, out);
  }

 private:
  std::function<void()> swap_;
};

// RAVMAIN.INI made a link out of the drives, or a FIFO, after it was looked
// up: nothing of outside is read, nothing waits, the slots stay blank.
TEST_F(RavMain, ItsSettingsAreReadOnlyInsideTheDrives) {
  // The file lies beside the directory of drive C and not below it. Its year is 9 and that of the
  // proper settings is 8, so a year of 0 rules out both.
  const fs::path outside = drives_.Host('C').parent_path() / "OUTSIDE.INI";
  std::ofstream(outside) << "era=令和\nyear=9\nowner=外の人\n";
  const fs::path ini = drives_.Host('C') / "RAV" / "RAVMAIN.INI";
  // The link tests what is read, the FIFO that nothing waits: a plain open of a FIFO for reading
  // blocks until a writer comes, and none does here.
  const struct {
    const char* what;
    std::function<void()> swap;
  } cases[] = {
      {"a link out", [&] { fs::remove(ini), fs::create_symlink(outside, ini); }},
      {"a FIFO", [&] { fs::remove(ini), mkfifo(ini.c_str(), 0644); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The round before left a link or a FIFO under this name. Writing through the link would
    // change the outside file, and writing to the FIFO would wait for a reader. In the first round
    // there is nothing to remove, which is no error.
    fs::remove(ini);
    Install("C:\\RAV\\DATA\\,X\r\n", "era=令和\nyear=8\nowner=見本　太郎\n");
    SwappedAtOpen swapped(c.swap);
    // Use returns the environment that was in force. It is put back before the checks, because
    // `swapped` ends with this round and must not stay in use after that.
    plat::host::Env* was = plat::host::Use(&swapped);
    rav::HandOverBlock block;
    ravmain::FillFromShell(block);
    plat::host::Use(was);
    EXPECT_EQ(block.FiscalYear, 0);
    EXPECT_EQ(std::string(block.OwnerName.begin(), block.OwnerName.end()), std::string(16, ' '));
  }
}

}  // namespace
