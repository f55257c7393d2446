// The importer's state loop and its program-wide error handler: every way to
// state 5, errors that end the run, and errors that recur each time a state runs.
#include "importer/spine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "importer/globals.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/store/isam.h"
#include "platform/testing/faults.h"
#include "tests/support/case_name.h"
#include "tests/support/importer_rig.h"
#include "tools/toudat/toudat.h"

namespace {

using testsupport::ImporterInstall;
using testsupport::Sjis;

class Spine : public ::testing::Test {
 protected:
  ImporterInstall install_;
};

void ExpectNormalReturn(const testsupport::ProgramRun& run) {
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "RAV.EXE");
  EXPECT_EQ(run.directoryAtChain, "C:\\RAV");
  EXPECT_EQ(run.returnCode, 2);
  EXPECT_EQ(run.dataDirectory, "C:\\RAV\\DATA\\");
}

void ExpectShown(const plat::ScreenModel& s, int row, int column, std::string_view utf8) {
  const std::string bytes = Sjis(utf8);
  EXPECT_EQ(s.Bytes(row, column, static_cast<int>(bytes.size())), bytes) << s.Dump();
}

void ExpectReportColours(const plat::ScreenModel& s, int row, int column) {
  EXPECT_EQ(s.At(row, column).fg, 0);
  EXPECT_EQ(s.At(row, column).bg, 5);
}

TEST_F(Spine, EscOnTheOpeningScreenReturnsToTheMainProgram) {
  const auto run = testsupport::RunImporterWithKeys({plat::key::kEsc});
  EXPECT_EQ(run.keysTaken(), 1u);
  ExpectNormalReturn(run);
}

// An error raised by a state's routine after it moved into a directory of the
// data drive; the report, then the key given (when the report waits for one),
// then the routine's second run.
struct StateErrorCase {
  const char* name;
  int state;
  int number;
  bool waits;
  int row;
  int column;
  const char* shown;  // UTF-8
  bool reportColours;
  const char* directoryOnRerun;
};

class ErrorInAState : public Spine, public ::testing::WithParamInterface<StateErrorCase> {
 protected:
  // The state moves to C:\RAV\DATA, opens a file on channel 2 and fails; on its
  // second run it records where it stands, what the screen shows and whether
  // channel 2 is free.
  void FailingState() {
    const int state = GetParam().state;
    if (state != 1) {
      stmtimp::ReplaceStateRoutine(
          1, [state] { stmtimp::ImporterState = static_cast<std::int16_t>(state); });
    }
    stmtimp::ReplaceStateRoutine(state, [this] {
      if (runs_++ == 0) {
        plat::ChangeDirectory("C:\\RAV\\DATA");
        plat::OpenInput("C:\\RAV\\RAV.DER", 2);
        plat::Raise(GetParam().number);
      }
      directoryOnRerun_ = plat::CurrentDirectory();
      screenOnRerun_ = plat::Screen();
      try {
        plat::OpenInput("C:\\RAV\\RAV.DER", 2);
        channelFreeOnRerun_ = true;
      } catch (const plat::DosError&) {
        channelFreeOnRerun_ = false;
      }
      plat::CloseAllFiles();
      stmtimp::ImporterState = 5;
    });
  }
  int runs_ = 0;
  std::string directoryOnRerun_;
  plat::ScreenModel screenOnRerun_;
  bool channelFreeOnRerun_ = false;
};

TEST_P(ErrorInAState, IsReportedThenTheStateRunsAgain) {
  const StateErrorCase& c = GetParam();
  FailingState();

  const auto run = testsupport::RunImporterWithKeys(c.waits ? std::vector<std::string>{"x"}
                                                            : std::vector<std::string>{});

  ASSERT_EQ(run.keysTaken(), c.waits ? 1u : 0u)
      << "a report in the chooser reads no key; one that would repeat waits";
  ExpectShown(screenOnRerun_, c.row, c.column, c.shown);
  if (c.reportColours) ExpectReportColours(screenOnRerun_, c.row, c.column);
  if (!c.waits) {
    // Nothing behind the message: no key is asked for.
    const std::string shown = Sjis(c.shown);
    const int after = c.column + static_cast<int>(shown.size());
    EXPECT_EQ(screenOnRerun_.Bytes(c.row, after, 81 - after),
              std::string(static_cast<std::size_t>(81 - after), ' '));
  }
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(directoryOnRerun_, c.directoryOnRerun);
  EXPECT_EQ(channelFreeOnRerun_, !c.reportColours) << "only other numbers close every file";
  ExpectNormalReturn(run);
}

// ESC at a report that waits leaves; a report that reads no key leaves the
// ESC to the state's second run.
TEST_P(ErrorInAState, EscAtTheReportLeavesThroughStateFive) {
  FailingState();
  const auto run = testsupport::RunImporterWithKeys({plat::key::kEsc});
  EXPECT_EQ(run.keysTaken(), GetParam().waits ? 1u : 0u);
  EXPECT_EQ(runs_, GetParam().waits ? 1 : 2);
  ExpectNormalReturn(run);
  plat::CloseAllFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ErrorInAState,
    ::testing::Values(StateErrorCase{"DiskNotReadyInTheChooser", 2, 71, false, 21, 25,
                                     "ディスクが準備されていません", true, "C:\\RAV"},
                      StateErrorCase{"PathNotFoundInTheChooser", 2, 76, false, 21, 25,
                                     "パスが見つかりません", true, "C:\\RAV\\DATA"},
                      // The opening screen would fail again at once: the report waits, with
                      // the ways out behind the message.
                      StateErrorCase{"DiskNotReadyOnTheOpeningScreen", 1, 71, true, 21, 25,
                                     "ディスクが準備されていません　ESC=中止", true, "C:\\RAV"},
                      StateErrorCase{"PathNotFoundInTheImportStep", 3, 76, true, 21, 25,
                                     "パスが見つかりません　ESC=中止　F1=戻る", true,
                                     "C:\\RAV\\DATA"},
                      // printed at the cursor, which the start-up left at row 5, column 1;
                      // its words go on a free row of the chooser
                      StateErrorCase{"AnyOther", 2, 61, true, 5, 1, " 61 ", false, "C:\\RAV"}),
    testsupport::CaseName{});

// The opening screen cannot read the data file: the same report comes after
// every key until ESC.
struct RecurringCase {
  const char* name;
  bool engineResident;
  bool removeDataFile;
  const char* report;
};

class RecurringError : public Spine, public ::testing::WithParamInterface<RecurringCase> {};

TEST_P(RecurringError, WaitsForAKeyEachTimeAndEscLeaves) {
  const RecurringCase& c = GetParam();
  plat::isam::SetEngineResident(c.engineResident);
  if (c.removeDataFile) std::filesystem::remove(install_.dataFile);

  const auto run = testsupport::RunImporterWithKeys({"x", plat::key::kEnter, plat::key::kEsc});

  ASSERT_EQ(run.keysTaken(), 3u);
  for (const plat::ScreenModel& s : run.screensAtKeys) {
    // At the cursor, where the walk left it behind the row-12 title, in the
    // title's colours; the words and the way out behind the number.
    ExpectShown(s, 12, 2, "経済貯金の最後の入力データ情報");
    ExpectShown(s, 12, 32, c.report);
    for (int col = 32; col <= 35; ++col) {
      EXPECT_EQ(s.At(12, col).fg, 0) << col;
      EXPECT_EQ(s.At(12, col).bg, 6) << col;
    }
    EXPECT_EQ(s.Bytes(21), std::string(80, ' '));
  }
  ExpectNormalReturn(run);
}

INSTANTIATE_TEST_SUITE_P(Causes, RecurringError,
                         ::testing::Values(RecurringCase{"EngineAbsent", false, false,
                                                         " 73 データベースが使えません　ESC=中止"},
                                           RecurringCase{"DataFileMissing", true, true,
                                                         " 53 ファイルが見つかりません　ESC=中止"}),
                         testsupport::CaseName{});

// A read error of the download file in the import step: the report comes
// again at every start of the step, on a row of its own, and never scrolls
// the screen under its boxes; F1 there goes back to the chooser.
TEST_F(Spine, ARepeatingReadErrorKeepsTheKeyBarAndF1GoesBackToTheChooser) {
  install_.drives.WriteFile("C:\\RAV\\DATA\\TEST.API", "x\r\n");
  int chooserRuns = 0;
  stmtimp::ReplaceStateRoutine(1, [] {
    stmtimp::BrowsePath = "C:\\RAV\\DATA";
    stmtimp::DirectoryList[1].fill(' ');
    std::string_view("TEST.API").copy(stmtimp::DirectoryList[1].data(), 20);
    plat::InjectFault(plat::FaultPoint::ReadItem, plat::err::kDiskMedia, 4);
    stmtimp::ImporterState = 3;
  });
  stmtimp::ReplaceStateRoutine(2, [&chooserRuns] {
    ++chooserRuns;
    stmtimp::ImporterState = 5;
  });

  const auto run = testsupport::RunImporterWithKeys({"x", "x", "x", plat::key::kF1});
  plat::ClearFaults();

  ASSERT_EQ(run.keysTaken(), 4u);
  for (const plat::ScreenModel& s : run.screensAtKeys) {
    ExpectShown(s, 25, 1, "＜次=f.10＞");
    EXPECT_EQ(s.At(25, 1).bg, 3);
    ExpectShown(s, 21, 5, " 72 ディスクが読めません　ESC=中止　F1=戻る");
    for (int row = 22; row <= 24; ++row) EXPECT_EQ(s.Bytes(row), std::string(80, ' ')) << row;
    EXPECT_EQ(s.Pixel(56, 30), 6) << "the box stands where the text is";
  }
  EXPECT_EQ(chooserRuns, 1);
  ExpectNormalReturn(run);
}

TEST_F(Spine, DataFileWithoutGenidxEndsTheRunWithoutReturnCode) {
  std::filesystem::remove(install_.dataFile);
  toudat::CreateDataFile(install_.dataFile,
                         {.noidx = true, .genidx = false, .leftoverIndexes = {}});

  const auto run = testsupport::RunImporterWithKeys({});

  ASSERT_EQ(run.keysTaken(), 0u) << "the run ends at once, without a key";
  const plat::ScreenModel& s = plat::Screen();
  ExpectShown(s, 21, 5, "データファイルが正しくありません。終了します。");
  ExpectReportColours(s, 21, 5);
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "RAV.EXE");
  EXPECT_EQ(run.directoryAtChain, "C:\\RAV");
  EXPECT_EQ(run.returnCode, ImporterInstall::kCallersReturnCode);
}

TEST_F(Spine, AFailingWayBackIsReportedAndEndsTheRun) {
  stmtimp::ReplaceStateRoutine(1, [] {
    plat::InjectFault(plat::FaultPoint::ChangeDirectory, 76);
    stmtimp::ImporterState = 5;
  });

  int endedOn = 0;
  const auto run = testsupport::RunWithKeys({"x"}, [&endedOn] {
    try {
      stmtimp::RunImporter();
    } catch (const plat::DosError& e) {
      endedOn = e.number();
    }
  });
  plat::ClearFaults();

  ASSERT_EQ(run.keysTaken(), 1u);
  ExpectShown(run.screensAtKeys[0], 21, 25, "パスが見つかりません");
  EXPECT_FALSE(run.chained);
  EXPECT_EQ(endedOn, 76) << "the program ends on the error instead of looping on state 5";
}

}  // namespace
