// STARTCHK on real data files: what each run shows, which keys it waits for,
// what it leaves in TOU.DAT, and where it chains to.
#include "startcheck/startcheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/console/screen.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/drives.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
using plat::ScreenModel;

const std::string kLaunchMessage = "ＲＡＶ農業簿記の起動         ";
const std::string kRepairLine = "データファイル　TOU.DATに問題があり修復しました";
const std::string k70 = "ファイル、ディスクが書込み禁止です";
const std::string k68 = "ドライブ、ディスクが準備されておりません";

// Columns a UTF-8 text takes on the screen.
int Width(const std::string& utf8) { return static_cast<int>(sjis::FromUtf8(utf8).size()); }

// The text at row, column, as wide as `utf8`.
std::string TextAt(const ScreenModel& s, int row, int column, const std::string& utf8) {
  return s.Utf8(row, column, Width(utf8));
}

std::string Row13(const std::string& name) {
  return "TOU.DATの　" + name + "　を削除しました   (hit any key)";
}

// What one run showed: the screen before every key it took, the screen as the
// launch began, and the program it chained to.
struct Outcome {
  std::vector<ScreenModel> atKeys;
  std::optional<ScreenModel> atLaunch;
  std::optional<std::string> chainedTo;
  std::optional<int> launchFailed;  // the number, when it ended with LaunchFailed
  bool keysRanOut = false;
  std::set<std::string> indexesAfter;  // filled where a case asks for it
  std::string childError;              // a run in a child process that went wrong
};

// Runs STARTCHK with `keys` key presses. `beforeKey` (optional) runs before
// key i (from 0) is taken, after the screen was recorded.
Outcome RunStartCheck(std::vector<std::string> keys, std::function<void(int)> beforeKey = {}) {
  Outcome run;
  const plat::HookHandle watch = plat::UseScriptedKeys(std::move(keys), [&](const ScreenModel& s) {
    run.atKeys.push_back(s);
    if (beforeKey) beforeKey(static_cast<int>(run.atKeys.size()) - 1);
  });
  startchk::WatchLaunch([&](const ScreenModel& s) { run.atLaunch = s; });
  const plat::HookHandle intercept =
      plat::InterceptChain([&](const std::string& program) { run.chainedTo = program; });
  try {
    startchk::RunStartCheck();
  } catch (const plat::ChainIntercepted&) {
  } catch (const startchk::LaunchFailed& e) {
    run.launchFailed = e.number();
  } catch (const plat::ScriptExhausted&) {
    run.keysRanOut = true;
  }
  startchk::WatchLaunch({});
  return run;
}
Outcome RunStartCheck(int keys, std::function<void(int)> beforeKey = {}) {
  return RunStartCheck(std::vector<std::string>(static_cast<std::size_t>(keys), " "),
                       std::move(beforeKey));
}

using testsupport::CaseName;

std::set<std::string> Indexes(const fs::path& file) {
  auto names = toudat::IndexNames(file);
  return {names.begin(), names.end()};
}

class StartCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::isam::SetEngineResident(true);
    rav::HandOver() = rav::HandOverBlock{};
    rav::HandOver().DataDirectory = "C:\\DATA\\";
    rav::HandOver().FiscalYear = 7;
    rav::HandOver().ReturnCode = 1;
    dataDir_ = drives_.MakeDir("C:\\DATA");
  }
  void TearDown() override { plat::isam::SetEngineResident(true); }

  fs::path DataFile() const { return dataDir_ / "TOU.DAT"; }
  void MakeDataFile(std::vector<std::string> leftovers) {
    toudat::CreateDataFile(DataFile(), {.leftoverIndexes = std::move(leftovers)});
  }

  testsupport::TempDrives drives_{"C"};
  fs::path dataDir_;
};

// ---------------------------------------------------------------------------
// Leftover indexes: one report per index present, in step order.

struct LeftoverCase {
  const char* name;
  std::vector<std::string> present;   // leftover indexes in the data file, as created
  std::vector<std::string> reported;  // the names the reports show, in order
  int launchForeground;               // colour of the launch message
  char column53;                      // row 13, column 53 at the last report
  friend void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }
};

class LeftoverTest : public StartCheckTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, ReportsEachDropAndLaunches) {
  const LeftoverCase& c = GetParam();
  MakeDataFile(c.present);
  const std::string blockBefore = rav::EncodeHandOver(rav::HandOver());

  Outcome run = RunStartCheck(static_cast<int>(c.reported.size()));

  ASSERT_FALSE(run.keysRanOut) << "waited for more keys than reports";
  ASSERT_EQ(run.atKeys.size(), c.reported.size());
  for (std::size_t i = 0; i < c.reported.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i + 1));
    const ScreenModel& s = run.atKeys[i];
    EXPECT_EQ(TextAt(s, 12, 5, kRepairLine), kRepairLine);
    EXPECT_EQ(s.At(12, 5).fg, 5);
    EXPECT_EQ(s.At(12, 5).bg, 0);
    EXPECT_EQ(TextAt(s, 13, 5, Row13(c.reported[i])), Row13(c.reported[i])) << s.Dump();
    EXPECT_EQ(s.At(13, 5).fg, 5);
    EXPECT_EQ(s.Utf8(18, 1), std::string(80, ' '));
  }
  if (!run.atKeys.empty()) {
    EXPECT_EQ(run.atKeys.back().At(13, 53).byte, c.column53);
  }

  ASSERT_TRUE(run.atLaunch.has_value());
  EXPECT_EQ(TextAt(*run.atLaunch, 18, 5, kLaunchMessage), kLaunchMessage) << run.atLaunch->Dump();
  EXPECT_EQ(run.atLaunch->At(18, 5).fg, c.launchForeground);
  EXPECT_EQ(run.atLaunch->At(18, 5).bg, 0);
  if (c.reported.empty()) {
    EXPECT_EQ(run.atLaunch->Utf8(12, 1), std::string(80, ' '));
    EXPECT_EQ(run.atLaunch->Utf8(13, 1), std::string(80, ' '));
  }
  EXPECT_EQ(run.chainedTo, "rav.exe");
  EXPECT_EQ(plat::Screen().Utf8(18, 1), std::string(80, ' ')) << "screen cleared before the chain";

  EXPECT_EQ(Indexes(DataFile()), (std::set<std::string>{"noidx", "genidx"}));
  EXPECT_EQ(rav::EncodeHandOver(rav::HandOver()), blockBefore);
}

std::vector<std::string> AllNineReversed() {
  std::vector<std::string> names(rav::kLeftoverIndexes.begin(), rav::kLeftoverIndexes.end());
  std::reverse(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverTest,
    ::testing::Values(
        LeftoverCase{"None", {}, {}, 5, ' '},
        LeftoverCase{"OnlyStepNine", {"kodidx"}, {"kodidx"}, 7, ')'},
        LeftoverCase{"PrnidxShownUpperCase", {"prnidx"}, {"PRNIDX"}, 5, ')'},
        LeftoverCase{"BuidxAlone", {"BUIDX"}, {"BUIDX"}, 5, ' '},
        LeftoverCase{"BuidxAfterSixLetterName", {"BUIDX", "CHKIDX"}, {"CHKIDX", "BUIDX"}, 5, ')'},
        LeftoverCase{"AllNine",
                     AllNineReversed(),
                     {"PRNIDX", "TUKIDX", "BUMIDX", "KAMIDX", "BIKIDX", "TEKIDX", "CHKIDX", "BUIDX",
                      "kodidx"},
                     7,
                     ')'}),
    CaseName());

TEST_F(StartCheckTest, BannerAndPathLine) {
  MakeDataFile({"TUKIDX"});
  Outcome run = RunStartCheck(1);
  ASSERT_EQ(run.atKeys.size(), 1u);
  const ScreenModel& s = run.atKeys[0];
  const std::string banner = "ＲＡＶ農業簿記　Ver05-4/1";
  EXPECT_EQ(TextAt(s, 4, 20, banner), banner) << s.Dump();
  EXPECT_NE(s.At(6, 40).byte, ' ') << "maker's notice";
  EXPECT_EQ(s.Utf8(6, 1, 39), std::string(39, ' '));
  EXPECT_EQ(TextAt(s, 10, 15, "データファイルのチェック中"), "データファイルのチェック中");
  const std::string label = "TOU.DATのパス　";
  EXPECT_EQ(TextAt(s, 16, 4, label), label);
  EXPECT_EQ(s.At(16, 4).fg, 7) << "label in the colour the program started with";
  const int pathColumn = 4 + Width(label);
  EXPECT_EQ(s.Utf8(16, pathColumn, 16), "C:\\DATA\\TOU.DAT ");
  EXPECT_EQ(s.At(16, pathColumn).fg, 5);
  EXPECT_EQ(s.At(16, pathColumn).bg, 0);
  EXPECT_EQ(s.At(16, pathColumn + 15).fg, 7) << "colour 7/0 after the path";
}

TEST_F(StartCheckTest, EmptyDataDirectoryMeansTheCurrentDirectory) {
  // The root holds a clean file; the current directory one with a leftover.
  toudat::CreateDataFile(drives_.Host('C') / "TOU.DAT");
  const fs::path farm = drives_.MakeDir("C:\\FARM");
  toudat::CreateDataFile(farm / "TOU.DAT", {.leftoverIndexes = {"TEKIDX"}});
  plat::ChangeDirectory("C:\\FARM");
  rav::HandOver().DataDirectory = "";

  Outcome run = RunStartCheck(1);

  ASSERT_EQ(run.atKeys.size(), 1u);
  const ScreenModel& s = run.atKeys[0];
  const int pathColumn = 4 + Width("TOU.DATのパス　");
  EXPECT_EQ(s.Utf8(16, pathColumn, 8), "TOU.DAT ") << s.Dump();
  EXPECT_EQ(TextAt(s, 13, 5, Row13("TEKIDX")), Row13("TEKIDX"));
  EXPECT_EQ(Indexes(farm / "TOU.DAT"), (std::set<std::string>{"noidx", "genidx"}));
  EXPECT_EQ(run.chainedTo, "rav.exe");
  EXPECT_EQ(rav::HandOver().DataDirectory, "");
}

// ---------------------------------------------------------------------------
// Errors that end in the launch: a message at row 18, a key, and the launch
// without the launch message.

struct FailureCase {
  const char* name;
  std::function<void(const fs::path& dataFile)> arrange;
  std::string message;  // row 18 from column 5
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FailureTest : public StartCheckTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReportsAndLaunches) {
  const FailureCase& c = GetParam();
  c.arrange(DataFile());
  const std::string blockBefore = rav::EncodeHandOver(rav::HandOver());

  Outcome run = RunStartCheck(1);

  ASSERT_FALSE(run.keysRanOut);
  ASSERT_EQ(run.atKeys.size(), 1u);
  const ScreenModel& s = run.atKeys[0];
  EXPECT_EQ(TextAt(s, 18, 5, c.message), c.message) << s.Dump();
  EXPECT_EQ(s.At(18, 5).fg, 5);
  EXPECT_EQ(s.At(18, 5).bg, 0);
  EXPECT_EQ(s.Utf8(12, 1), std::string(80, ' '));

  ASSERT_TRUE(run.atLaunch.has_value());
  EXPECT_EQ(TextAt(*run.atLaunch, 18, 5, c.message), c.message) << "no launch message";
  EXPECT_EQ(run.atLaunch->Foreground(), 5) << "colour 7/0 is not set on this way";
  EXPECT_EQ(run.chainedTo, "rav.exe");
  EXPECT_EQ(rav::EncodeHandOver(rav::HandOver()), blockBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(FailureCase{"EngineAbsent",
                                  [](const fs::path& file) {
                                    toudat::CreateDataFile(file, {.leftoverIndexes = {"KAMIDX"}});
                                    plat::isam::SetEngineResident(false);
                                  },
                                  "ISAMENG.EXE が常駐しておりません。常駐して下さい"},
                      FailureCase{
                          "DamagedDataFile",
                          [](const fs::path& file) {
                            std::FILE* f = std::fopen(file.c_str(), "wb");
                            ASSERT_NE(f, nullptr);
                            const std::string garbage(4096, '\x5a');
                            std::fwrite(garbage.data(), 1, garbage.size(), f);
                            std::fclose(f);
                          },
                          "データファイルに問題があります。ＲＡＶメインで修復措置をして下さい"},
                      FailureCase{"MissingDataFile", [](const fs::path&) {},
                                  "予期しないエラーです 53 ファイルが見つかりません"}),
    CaseName());

TEST_F(StartCheckTest, EngineAbsentLeavesTheIndexes) {
  MakeDataFile({"KAMIDX"});
  plat::isam::SetEngineResident(false);
  RunStartCheck(1);
  plat::isam::SetEngineResident(true);
  EXPECT_EQ(Indexes(DataFile()), (std::set<std::string>{"noidx", "genidx", "KAMIDX"}));
}

// ---------------------------------------------------------------------------
// A launch that fails: once through the handler, and a second failure ends
// the program.

TEST_F(StartCheckTest, LaunchFailureIsReportedAndTriedAgain) {
  MakeDataFile({});
  int tries = 0;
  Outcome run;
  const plat::HookHandle watch =
      plat::UseScriptedKeys({" "}, [&](const ScreenModel& s) { run.atKeys.push_back(s); });
  const plat::HookHandle intercept = plat::InterceptChain([&](const std::string& program) {
    if (++tries == 1) plat::Raise(plat::err::kFileNotFound, program);
    run.chainedTo = program;
  });
  EXPECT_THROW(startchk::RunStartCheck(), plat::ChainIntercepted);

  EXPECT_EQ(tries, 2);
  ASSERT_EQ(run.atKeys.size(), 1u);
  const std::string report = "予期しないエラーです 53 ファイルが見つかりません";
  EXPECT_EQ(TextAt(run.atKeys[0], 18, 5, report), report) << run.atKeys[0].Dump();
  EXPECT_EQ(run.chainedTo, "rav.exe");
}

struct LaunchFailureCase {
  const char* name;
  bool engineResident;
  int launchError;  // what every launch raises
  std::string firstMessage;
  int tries;  // launches tried
  friend void PrintTo(const LaunchFailureCase& c, std::ostream* os) { *os << c.name; }
};

class LaunchFailsAfterReportTest : public StartCheckTest,
                                   public ::testing::WithParamInterface<LaunchFailureCase> {};

TEST_P(LaunchFailsAfterReportTest, EndsWithAMessage) {
  const LaunchFailureCase& c = GetParam();
  MakeDataFile({});
  plat::isam::SetEngineResident(c.engineResident);
  int tries = 0;
  std::vector<ScreenModel> atKeys;
  const plat::HookHandle watch =
      plat::UseScriptedKeys({" ", " "}, [&](const ScreenModel& s) { atKeys.push_back(s); });
  const plat::HookHandle intercept = plat::InterceptChain([&](const std::string& program) {
    ++tries;
    plat::Raise(c.launchError, program);
  });
  std::optional<int> number;
  try {
    startchk::RunStartCheck();
  } catch (const startchk::LaunchFailed& e) {
    number = e.number();
  } catch (const plat::ScriptExhausted&) {
    ADD_FAILURE() << "went on waiting for keys";
  }

  EXPECT_EQ(number, c.launchError);
  ASSERT_EQ(atKeys.size(), 2u);
  EXPECT_EQ(TextAt(atKeys[0], 18, 5, c.firstMessage), c.firstMessage) << atKeys[0].Dump();
  const std::string end =
      "ＲＡＶ農業簿記を起動できません " + std::to_string(c.launchError) + " (hit any key)";
  EXPECT_EQ(TextAt(atKeys[1], 18, 5, end), end) << atKeys[1].Dump();
  EXPECT_EQ(tries, c.tries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchFailsAfterReportTest,
    ::testing::Values(LaunchFailureCase{"SecondTry", true, 53, "予期しないエラーです 53 ", 2},
                      LaunchFailureCase{"AfterEngineMessage", false, 53,
                                        "ISAMENG.EXE が常駐しておりません。常駐して下さい", 1},
                      // A write-protected launch sends the run back to the path line once;
                      // the next failure ends it instead of going round again.
                      LaunchFailureCase{"WriteProtectedTwice", true, 70,
                                        "ファイル、ディスクが書込み禁止です", 2}),
    CaseName());

// ---------------------------------------------------------------------------
// Faults that send the run back to the path line: a message, a key, row 18
// blanked, the path line again and the open tried again, until the fault is
// lifted.

struct DriveCase {
  const char* name;
  bool mapped;  // D: is in the drive map from the start (its disk is missing), or appears later
  std::string message;
  friend void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }
};

class DriveTest : public StartCheckTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveTest, RetriesUntilTheDriveIsReady) {
  const DriveCase& c = GetParam();
  const fs::path floppy = fs::path(drives_.Host('C')).parent_path() / "floppy";
  auto insertDisk = [&] {
    fs::create_directories(floppy);
    toudat::CreateDataFile(floppy / "TOU.DAT", {.leftoverIndexes = {"BIKIDX"}});
  };
  const std::map<char, fs::path> both = {{'C', drives_.Host('C')}, {'D', floppy}};
  if (c.mapped) {
    plat::SetDriveMap(both);
  } else {
    insertDisk();
  }
  rav::HandOver().DataDirectory = "D:\\";

  // Keys 1 and 2 answer the drive message; the drive is ready before key 2.
  Outcome run = RunStartCheck(3, [&](int key) {
    if (key != 1) return;
    if (c.mapped) {
      insertDisk();
    } else {
      plat::SetDriveMap(both);
    }
  });

  ASSERT_FALSE(run.keysRanOut);
  ASSERT_EQ(run.atKeys.size(), 3u);
  EXPECT_EQ(TextAt(run.atKeys[0], 18, 5, c.message), c.message) << run.atKeys[0].Dump();
  EXPECT_EQ(run.atKeys[0].At(16, 4).fg, 7);
  EXPECT_EQ(TextAt(run.atKeys[1], 18, 5, c.message), c.message);
  EXPECT_EQ(run.atKeys[1].At(16, 4).fg, 5) << "path line drawn again, label in 5/0";
  EXPECT_EQ(TextAt(run.atKeys[2], 13, 5, Row13("BIKIDX")), Row13("BIKIDX")) << run.atKeys[2].Dump();
  EXPECT_EQ(run.atKeys[2].Utf8(18, 1), std::string(80, ' ')) << "row 18 blanked";
  ASSERT_TRUE(run.atLaunch.has_value());
  EXPECT_EQ(TextAt(*run.atLaunch, 18, 5, kLaunchMessage), kLaunchMessage);
  EXPECT_EQ(run.chainedTo, "rav.exe");
  EXPECT_EQ(Indexes(floppy / "TOU.DAT"), (std::set<std::string>{"noidx", "genidx"}));
}

// ESC at the report gives up the repair: no retry, no launch message, the
// main program starts at once.
TEST_P(DriveTest, EscAtTheReportStartsTheMainProgram) {
  const DriveCase& c = GetParam();
  const fs::path floppy = fs::path(drives_.Host('C')).parent_path() / "floppy";
  if (c.mapped) plat::SetDriveMap({{'C', drives_.Host('C')}, {'D', floppy}});
  rav::HandOver().DataDirectory = "D:\\";

  Outcome run = RunStartCheck({plat::key::kEsc});

  ASSERT_FALSE(run.keysRanOut);
  ASSERT_EQ(run.atKeys.size(), 1u);
  const std::string report = c.message + "　ESC=修復せずに起動";
  EXPECT_EQ(TextAt(run.atKeys[0], 18, 5, report), report) << run.atKeys[0].Dump();
  ASSERT_TRUE(run.atLaunch.has_value());
  EXPECT_EQ(TextAt(*run.atLaunch, 18, 5, report), report) << "no launch message";
  EXPECT_EQ(run.chainedTo, "rav.exe");
}

// The longer report is blanked whole before the retry: here the drive is
// there before the key, and the retry goes on to the launch message, shorter
// than the report, with nothing of the report behind it.
TEST_F(StartCheckTest, ARetryBlanksTheWholeReport) {
  const fs::path floppy = fs::path(drives_.Host('C')).parent_path() / "floppy";
  fs::create_directories(floppy);
  toudat::CreateDataFile(floppy / "TOU.DAT");
  rav::HandOver().DataDirectory = "D:\\";
  Outcome run = RunStartCheck(1, [&](int) {
    plat::SetDriveMap({{'C', drives_.Host('C')}, {'D', floppy}});
  });
  ASSERT_EQ(run.atKeys.size(), 1u);
  const std::string report = k68 + "　ESC=修復せずに起動";
  EXPECT_EQ(TextAt(run.atKeys[0], 18, 5, report), report);
  EXPECT_EQ(run.atKeys[0].Utf8(18, 5 + Width(report)), std::string(76 - Width(report), ' '));
  ASSERT_TRUE(run.atLaunch.has_value());
  EXPECT_EQ(TextAt(*run.atLaunch, 18, 5, kLaunchMessage), kLaunchMessage);
  EXPECT_EQ(run.atLaunch->Utf8(18, 5 + Width(kLaunchMessage)),
            std::string(76 - Width(kLaunchMessage), ' '))
      << run.atLaunch->Dump();
}

// The run back at the path line starts afresh: an error after the retry that
// would not retry by itself ends in the launch.
TEST_F(StartCheckTest, AnErrorAfterARetryLaunches) {
  const fs::path floppy = fs::path(drives_.Host('C')).parent_path() / "floppy";
  plat::SetDriveMap({{'C', drives_.Host('C')}, {'D', floppy}});
  rav::HandOver().DataDirectory = "D:\\";

  // The disk is in before the first report is answered, but holds no TOU.DAT.
  Outcome run = RunStartCheck(2, [&](int key) {
    if (key == 0) fs::create_directories(floppy);
  });

  ASSERT_FALSE(run.keysRanOut) << "the run went back to the path line";
  ASSERT_EQ(run.atKeys.size(), 2u);
  EXPECT_EQ(TextAt(run.atKeys[0], 18, 5, k68), k68);
  const std::string missing = "予期しないエラーです 53 ファイルが見つかりません";
  EXPECT_EQ(TextAt(run.atKeys[1], 18, 5, missing), missing) << run.atKeys[1].Dump();
  EXPECT_EQ(run.chainedTo, "rav.exe");
}

// 68: no such drive; 71: the drive's disk is not there.
INSTANTIATE_TEST_SUITE_P(Cases, DriveTest,
                         ::testing::Values(DriveCase{"DeviceUnavailable", false, k68},
                                           DriveCase{"DiskNotReady", true, k68}),
                         CaseName());

// ---------------------------------------------------------------------------
// Read-only data file or directory. Root ignores permission bits, so these
// runs happen in a child process as the unprivileged user 65534 (when the
// tests run as root), on a fixture that child makes itself.

static_assert(std::is_trivially_copyable_v<ScreenModel>);

void Put(std::string& out, const void* data, std::size_t n) {
  out.append(static_cast<const char*>(data), n);
}
void PutText(std::string& out, const std::string& text) {
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  Put(out, &n, sizeof n);
  out += text;
}

std::string Encode(const Outcome& run) {
  std::string out;
  const std::uint32_t keys = static_cast<std::uint32_t>(run.atKeys.size());
  Put(out, &keys, sizeof keys);
  for (const ScreenModel& s : run.atKeys) Put(out, &s, sizeof s);
  const char launch = run.atLaunch ? 1 : 0;
  Put(out, &launch, 1);
  if (run.atLaunch) Put(out, &*run.atLaunch, sizeof(ScreenModel));
  PutText(out, run.chainedTo.value_or(""));
  const char ranOut = run.keysRanOut ? 1 : 0;
  Put(out, &ranOut, 1);
  std::string indexes;
  for (const std::string& name : run.indexesAfter) indexes += name + "\n";
  PutText(out, indexes);
  PutText(out, run.childError);
  return out;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  void Get(void* data, std::size_t n) {
    if (pos_ + n > bytes_.size()) throw std::runtime_error("short result from the child");
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
  }
  std::string GetText() {
    std::uint32_t n = 0;
    Get(&n, sizeof n);
    std::string text(n, '\0');
    Get(text.data(), n);
    return text;
  }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

Outcome Decode(const std::string& bytes) {
  Outcome run;
  Reader in(bytes);
  std::uint32_t keys = 0;
  in.Get(&keys, sizeof keys);
  run.atKeys.resize(keys);
  for (ScreenModel& s : run.atKeys) in.Get(&s, sizeof s);
  char launch = 0;
  in.Get(&launch, 1);
  if (launch) {
    run.atLaunch.emplace();
    in.Get(&*run.atLaunch, sizeof(ScreenModel));
  }
  if (std::string chained = in.GetText(); !chained.empty()) run.chainedTo = chained;
  char ranOut = 0;
  in.Get(&ranOut, 1);
  run.keysRanOut = ranOut != 0;
  const std::string indexes = in.GetText();
  for (std::size_t start = 0, end; (end = indexes.find('\n', start)) != std::string::npos;
       start = end + 1)
    run.indexesAfter.insert(indexes.substr(start, end - start));
  run.childError = in.GetText();
  return run;
}

// Runs `body` in a child process as an unprivileged user (DropRoot), with
// temporary files under a directory everyone may use.
Outcome RunUnprivileged(const std::function<Outcome()>& body) {
  std::string base = (fs::temp_directory_path() / "startchk-ro-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  fs::permissions(base, fs::perms::all | fs::perms::sticky_bit);
  const testsupport::ChildResult child = testsupport::RunInChild([&](std::string& output) {
    Outcome run;
    try {
      testsupport::DropRoot();
      setenv("TMPDIR", base.c_str(), 1);
      run = body();
    } catch (const std::exception& e) {
      run.childError += e.what();
    } catch (...) {
      run.childError += "unexpected exception";
    }
    output = Encode(run);
    return 0;
  });
  fs::remove_all(base);
  if (child.status != 0) {
    Outcome failed;
    failed.childError = "child process failed, status " + std::to_string(child.status);
    return failed;
  }
  return Decode(child.output);
}

struct ReadOnlyCase {
  const char* name;
  bool directory;                    // the data directory is read-only, else the data file
  std::vector<std::string> present;  // leftover indexes in the data file
  int faultAtKey;                    // made read-only before this key (-1: before the run)
  int liftAtKey;                     // writable again before this key
  std::vector<std::string> atKeys;   // what each key answers: "70" or the name reported
  friend void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }
};

class ReadOnlyTest : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, RetriesUntilWritable) {
  const ReadOnlyCase c = GetParam();
  Outcome run = RunUnprivileged([&] {
    testsupport::TempDrives drives("C");
    const fs::path dir = drives.MakeDir("C:\\DATA");
    const fs::path file = dir / "TOU.DAT";
    toudat::CreateDataFile(file, {.leftoverIndexes = c.present});
    const fs::path& target = c.directory ? dir : file;
    const fs::perms writable = fs::status(target).permissions();
    auto makeReadOnly = [&] {
      fs::permissions(target,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      if (access(target.c_str(), W_OK) == 0) throw std::runtime_error("the fault is not real here");
    };
    if (c.faultAtKey < 0) makeReadOnly();
    rav::HandOver() = rav::HandOverBlock{};
    rav::HandOver().DataDirectory = "C:\\DATA\\";

    Outcome r = RunStartCheck(static_cast<int>(c.atKeys.size()), [&](int key) {
      if (key == c.faultAtKey) makeReadOnly();
      if (key == c.liftAtKey) fs::permissions(target, writable);
    });
    r.indexesAfter = Indexes(file);
    return r;
  });

  ASSERT_EQ(run.childError, "");
  ASSERT_FALSE(run.keysRanOut);
  ASSERT_EQ(run.atKeys.size(), c.atKeys.size());
  bool returned = false;  // a 70 sent the run back to the path line
  for (std::size_t i = 0; i < c.atKeys.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i + 1));
    const ScreenModel& s = run.atKeys[i];
    EXPECT_EQ(s.At(16, 4).fg, returned ? 5 : 7) << "label colour of the path line";
    if (c.atKeys[i] == "70") {
      EXPECT_EQ(TextAt(s, 18, 5, k70), k70) << s.Dump();
      EXPECT_EQ(s.At(18, 5).fg, 5);
      returned = true;
    } else {
      EXPECT_EQ(TextAt(s, 13, 5, Row13(c.atKeys[i])), Row13(c.atKeys[i])) << s.Dump();
      EXPECT_EQ(s.Utf8(18, 1), std::string(80, ' ')) << "row 18 blanked";
    }
  }
  ASSERT_TRUE(run.atLaunch.has_value());
  EXPECT_EQ(TextAt(*run.atLaunch, 18, 5, kLaunchMessage), kLaunchMessage);
  EXPECT_EQ(run.atLaunch->Utf8(18, 5 + Width(kLaunchMessage), 50 - Width(kLaunchMessage)),
            std::string(static_cast<std::size_t>(50 - Width(kLaunchMessage)), ' '));
  EXPECT_EQ(run.chainedTo, "rav.exe");
  EXPECT_EQ(run.indexesAfter, (std::set<std::string>{"noidx", "genidx"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyTest,
    ::testing::Values(
        ReadOnlyCase{"DataFileAtOpen", false, {"TUKIDX"}, -1, 1, {"70", "70", "TUKIDX"}},
        ReadOnlyCase{"DataDirectoryAtOpen", true, {"TUKIDX"}, -1, 1, {"70", "70", "TUKIDX"}},
        // The table is open when the fault comes: the drop of step 2 fails.
        ReadOnlyCase{"DataDirectoryAfterOpen",
                     true,
                     {"prnidx", "TUKIDX"},
                     0,
                     1,
                     {"PRNIDX", "70", "TUKIDX"}}),
    CaseName());

}  // namespace
