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
// data drive; the report, then the key given, then the routine's second run.
struct StateErrorCase {
  const char* name;
  int number;
  int row;
  int column;
  const char* shown;  // UTF-8
  bool reportColours;
  const char* directoryOnRerun;
};

class ErrorInAState : public Spine, public ::testing::WithParamInterface<StateErrorCase> {
 protected:
  // State 2 moves to C:\RAV\DATA, opens a file on channel 2 and fails; on its
  // second run it records where it stands and whether channel 2 is free.
  void FailingChooser() {
    stmtimp::ReplaceStateRoutine(1, [] { stmtimp::ImporterState = 2; });
    stmtimp::ReplaceStateRoutine(2, [this] {
      if (runs_++ == 0) {
        plat::ChangeDirectory("C:\\RAV\\DATA");
        plat::OpenInput("C:\\RAV\\RAV.DER", 2);
        plat::Raise(GetParam().number);
      }
      directoryOnRerun_ = plat::CurrentDirectory();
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
  bool channelFreeOnRerun_ = false;
};

TEST_P(ErrorInAState, IsReportedThenTheStateRunsAgain) {
  const StateErrorCase& c = GetParam();
  FailingChooser();

  const auto run = testsupport::RunImporterWithKeys({"x"});

  ASSERT_EQ(run.keysTaken(), 1u) << "every report waits for a key";
  ExpectShown(run.screensAtKeys[0], c.row, c.column, c.shown);
  if (c.reportColours) ExpectReportColours(run.screensAtKeys[0], c.row, c.column);
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(directoryOnRerun_, c.directoryOnRerun);
  EXPECT_EQ(channelFreeOnRerun_, !c.reportColours) << "only other numbers close every file";
  ExpectNormalReturn(run);
}

TEST_P(ErrorInAState, EscAtTheReportLeavesThroughStateFive) {
  FailingChooser();
  const auto run = testsupport::RunImporterWithKeys({plat::key::kEsc});
  EXPECT_EQ(runs_, 1);
  ExpectNormalReturn(run);
  plat::CloseAllFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ErrorInAState,
    ::testing::Values(StateErrorCase{"DiskNotReady", 71, 21, 25,
                                     "ディスクが準備されていません　ESC=中止", true, "C:\\RAV"},
                      StateErrorCase{"PathNotFound", 76, 21, 25, "パスが見つかりません　ESC=中止",
                                     true, "C:\\RAV\\DATA"},
                      // printed at the cursor, which the start-up left at row 5, column 1,
                      // with its words and the way out after the number
                      StateErrorCase{"AnyOther", 61, 5, 1, " 61 ディスクがいっぱいです　ESC=中止",
                                     false, "C:\\RAV"}),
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
    // Not glued to the row-12 title, where the cursor stood: on a row of its
    // own, and the title row keeps its colours.
    ExpectShown(s, 21, 5, c.report);
    ExpectReportColours(s, 21, 5);
    ExpectShown(s, 12, 2, "経済貯金の最後の入力データ情報");
    for (int col = 32; col <= 80; ++col) {
      EXPECT_EQ(s.At(12, col).byte, ' ') << col;
      EXPECT_EQ(s.At(12, col).bg, 0) << col;
    }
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

  const auto run = testsupport::RunImporterWithKeys({plat::key::kEnter});

  ASSERT_EQ(run.keysTaken(), 1u) << "the message stays until a key";
  const plat::ScreenModel& s = run.screensAtKeys[0];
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
