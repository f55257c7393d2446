// The importer's start-up: the settings file, the move to the data drive and
// directory, and errors before the state loop runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "importer/globals.h"
#include "importer/spine.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/testing/faults.h"
#include "shared/handover.h"
#include "tests/support/importer_rig.h"

namespace {

using testsupport::ImporterInstall;
using testsupport::Sjis;

// What the opening screen's place in the loop sees, recorded instead of drawing.
struct Seen {
  std::string currentDirectory;
  std::string browsePath;
  std::string startDirectory;
  std::string path;
  // Starts at -1, as selectedEntry does, so that a probe that never ran cannot pass for the 0 and
  // 1 the tests expect.
  int entering = -1;
  int selectedEntry = -1;
};

// Each test gets a new install and an empty Seen. A test sets up files and the current directory
// first, then puts the probe in place, and only then runs the importer.
class StartUp : public ::testing::Test {
 protected:
  ImporterInstall install_;
  Seen seen_;

  // Replaces the routine of state 1 with one that copies the globals into seen_. The lambda holds
  // `this`, so it must not be run once the test object is gone.
  void ProbeStateOne() {
    stmtimp::ReplaceStateRoutine(1, [this] {
      // The values follow the order in which Seen declares its members. The first four are all
      // strings, so two of them swapped would still compile.
      seen_ = {plat::CurrentDirectory(),       stmtimp::BrowsePath,
               stmtimp::StartDirectory,        plat::Environment("PATH"),
               stmtimp::EnteringDataDirectory, stmtimp::SelectedEntry};
      // Moves the loop on to state 5, from which the run leaves by the normal way out: the tests
      // that get here find return code 2.
      stmtimp::ImporterState = 5;
    });
  }
};

TEST_F(StartUp, WithoutSettingsFileShowsTheMessageTakesAKeyAndReturns) {
  std::filesystem::remove(install_.drives.Host('C') / "RAV" / "RAV.DER");
  const auto run = testsupport::RunImporterWithKeys({"x"});

  // An ASSERT, since screensAtKeys[0] below exists only if a key was taken.
  ASSERT_EQ(run.keysTaken(), 1u);
  const plat::ScreenModel& s = run.screensAtKeys[0];
  const std::string message = Sjis("環境設定fileがありません ");
  // The length counts Shift-JIS bytes, two for each kanji or kana, so the text takes 24 bytes
  // before its own trailing blank. The one extra byte read shows that nothing follows it.
  EXPECT_EQ(s.Bytes(10, 2, static_cast<int>(message.size()) + 1), message + " ") << s.Dump();
  EXPECT_EQ(s.Bytes(10, 1, 1), " ");
  EXPECT_EQ(s.CursorRow(), 11) << "the message ends with a line end";
  EXPECT_EQ(s.DisplayMode(), 88);
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "RAV.EXE");
  EXPECT_EQ(run.directoryAtChain, "C:\\RAV");
  EXPECT_EQ(run.returnCode, ImporterInstall::kCallersReturnCode);
  EXPECT_EQ(run.dataDirectory, "C:\\OLD\\");
}

struct DirectoryCase {
  const char* name;
  // The directory is the first item, ended by a comma or by the line end: "C:\,X" gives "C:\".
  const char* settings;       // RAV.DER
  const char* makeDirectory;  // created beforehand
  // Kept exactly as the settings spell it, with or without a trailing backslash.
  const char* dataDirectory;  // DataDirectory afterwards
  // Without the trailing backslash, except at a drive root: "C:\FARM\DATA\" is entered as
  // "C:\FARM\DATA", but "C:\" stays "C:\".
  const char* entered;        // BrowsePath and the current directory in state 1
};

// Takes WithParamInterface rather than TestWithParam because StartUp already derives from
// ::testing::Test, and a second Test base would be ambiguous.
class DataDirectory : public StartUp, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DataDirectory, IsEnteredAndTheWayBackStartsFromTheStartDirectory) {
  const DirectoryCase& c = GetParam();
  install_.drives.MakeDir(c.makeDirectory);
  install_.WriteSettings(c.settings);
  ProbeStateOne();

  const auto run = testsupport::RunImporterWithKeys({});

  EXPECT_EQ(seen_.currentDirectory, c.entered);
  EXPECT_EQ(seen_.browsePath, c.entered);
  // The directory the run began in, not the data directory that is current by now; the chain back
  // to RAV.EXE below happens from here.
  EXPECT_EQ(seen_.startDirectory, "C:\\RAV");
  EXPECT_EQ(seen_.path, "C:\\RAV");
  EXPECT_EQ(seen_.entering, 0);
  EXPECT_EQ(seen_.selectedEntry, 1);
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "RAV.EXE");
  EXPECT_EQ(run.directoryAtChain, "C:\\RAV");
  EXPECT_EQ(run.returnCode, 2);
  EXPECT_EQ(run.dataDirectory, c.dataDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DataDirectory,
    ::testing::Values(DirectoryCase{"TwoLines", "C:\\FARM\\DATA\\\r\nX\r\n", "C:\\FARM\\DATA",
                                    "C:\\FARM\\DATA\\", "C:\\FARM\\DATA"},
                      DirectoryCase{"DriveRootOnOneLine", "C:\\,X\r\n", "C:\\", "C:\\", "C:\\"},
                      DirectoryCase{"OtherDriveNoBackslash", "D:\\DATA\r\nX\r\n", "D:\\DATA",
                                    "D:\\DATA", "D:\\DATA"}),
    testsupport::CaseName{});

TEST_F(StartUp, StartDirectoryAtADriveRootKeepsItsBackslash) {
  install_.drives.WriteFile("C:\\RAV.DER", "C:\\RAV\\DATA\\,1\r\n");
  // The importer takes its start directory from the current one, so this must come before the run.
  plat::ChangeDirectory("C:\\");
  ProbeStateOne();

  const auto run = testsupport::RunImporterWithKeys({});

  EXPECT_EQ(seen_.startDirectory, "C:\\");
  EXPECT_EQ(seen_.path, "C:\\");
  EXPECT_EQ(seen_.currentDirectory, "C:\\RAV\\DATA");
  EXPECT_EQ(run.directoryAtChain, "C:\\");
  EXPECT_EQ(run.returnCode, 2);
}

// 表 (0x95 0x5C) ends the start directory's name and the data directory's:
// its second byte is no separator, so the settings file is found in the start
// directory and the data directory is entered whole.
TEST_F(StartUp, DoubleByteCharacterAtTheEndOfADirectoryIsNoSeparator) {
  // 0x5C is also the code of the backslash. Stripping a trailing backslash byte by byte would cut
  // the name down to a lone 0x95.
  const std::string farm = "C:\\FARM\\\x95\x5C";
  install_.drives.MakeDir("C:\\FARM");
  // create_directory makes only the last level, so C:\FARM has to exist already.
  std::filesystem::create_directory(plat::HostPath(farm));
  plat::ChangeDirectory(farm);
  // Binary mode keeps CR LF as written, and the temporary stream closes the file at the end of the
  // statement, before the importer reads it. The path holds two 0x5C bytes in a row, of which only
  // the second is a separator.
  std::ofstream(plat::HostPath(farm + "\\RAV.DER"), std::ios::binary) << farm << "\r\nX\r\n";
  ProbeStateOne();

  const auto run = testsupport::RunImporterWithKeys({});

  EXPECT_EQ(seen_.startDirectory, farm);
  EXPECT_EQ(seen_.browsePath, farm);
  EXPECT_EQ(seen_.currentDirectory, farm);
  EXPECT_EQ(run.dataDirectory, farm);
  EXPECT_EQ(run.returnCode, 2);
}

struct EarlyErrorCase {
  const char* name;
  const char* settings;  // RAV.DER
  // Only used when faultNumber is not 0; the other cases name a point merely to fill the field.
  plat::FaultPoint fault;
  int faultNumber;  // 0: no injected fault
  int row;
  int column;
  const char* shown;   // UTF-8
  // Set for the messages shown as text at row 21; the cases that show a bare number at row 5 leave
  // the colours unchecked.
  bool reportColours;  // 0 on 5
};

class ErrorBeforeTheLoop : public StartUp, public ::testing::WithParamInterface<EarlyErrorCase> {};

TEST_P(ErrorBeforeTheLoop, IsReportedAndAfterAKeyTheImporterReturnsToTheMainProgram) {
  const EarlyErrorCase& c = GetParam();
  install_.WriteSettings(c.settings);
  if (c.faultNumber != 0) plat::InjectFault(c.fault, c.faultNumber);
  // Here the probe is a tripwire: had the loop reached state 1, startDirectory would no longer be
  // empty.
  ProbeStateOne();

  const auto run = testsupport::RunImporterWithKeys({"x"});
  // Cleared before the first ASSERT, which could leave the test early and let the fault reach the
  // next one.
  plat::ClearFaults();

  ASSERT_EQ(run.keysTaken(), 1u);
  const plat::ScreenModel& s = run.screensAtKeys[0];
  const std::string shown = Sjis(c.shown);
  EXPECT_EQ(s.Bytes(c.row, c.column, static_cast<int>(shown.size())), shown) << s.Dump();
  if (c.reportColours) {
    EXPECT_EQ(s.At(c.row, c.column).fg, 0);
    EXPECT_EQ(s.At(c.row, c.column).bg, 5);
  }
  EXPECT_EQ(seen_.startDirectory, "") << "the state loop never ran";
  EXPECT_TRUE(run.chained);
  EXPECT_EQ(run.program, "RAV.EXE");
  EXPECT_EQ(run.directoryAtChain, "C:\\RAV");
  EXPECT_EQ(run.returnCode, ImporterInstall::kCallersReturnCode)
      << "only the normal way out writes ReturnCode";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorBeforeTheLoop,
    ::testing::Values(EarlyErrorCase{"DataDriveNotReady", "C:\\RAV\\DATA\\\r\n1\r\n",
                                     plat::FaultPoint::ChangeDrive, 71, 21, 25,
                                     "ディスクが準備されていません", true},
                      EarlyErrorCase{"DataDirectoryMissing", "C:\\NOWHERE\\\r\n1\r\n",
                                     plat::FaultPoint::ChangeDrive, 0, 21, 25,
                                     "パスが見つかりません", true},
                      EarlyErrorCase{"DataDriveUnmapped", "E:\\DATA\\\r\n1\r\n",
                                     plat::FaultPoint::ChangeDrive, 0, 5, 1, " 68 ", false},
                      EarlyErrorCase{"SettingsFileEmpty", "", plat::FaultPoint::ChangeDrive, 0, 5,
                                     1, " 68 ", false},
                      EarlyErrorCase{"SettingsUnreadable", "C:\\RAV\\DATA\\\r\n1\r\n",
                                     plat::FaultPoint::ReadItem, 72, 5, 1, " 72 ", false}),
    testsupport::CaseName{});

}  // namespace
