// The import step end to end with scripted keys: the screen it prepares, the
// key table, marks, the confirmation, the ways out and what they leave behind.
#include "importer/import_step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/writer.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/dos/textfile.h"
#include "platform/testing/faults.h"
#include "platform/text/sjis.h"
#include "shared/handover.h"
#include "shared/import_log.h"
#include "tests/support/drives.h"
#include "tests/support/host_calls.h"
#include "tests/support/host_swap.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace stmtimp {
namespace {

namespace key = plat::key;
using Keys = std::vector<std::string>;

Keys Repeat(const std::string& k, int times) { return Keys(static_cast<std::size_t>(times), k); }
Keys Join(std::initializer_list<Keys> parts) {
  Keys all;
  for (const Keys& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ImportStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateProgramData();
    drives_.MakeDir("C:\\DATA");
    drives_.MakeDir("C:\\DL");
    StartDirectory = "C:\\";
    BrowsePath = "C:\\DL";
    EntryText entry;
    entry.fill(' ');
    std::string_view("TEST.API").copy(entry.data(), entry.size());
    DirectoryList[1] = entry;
    SelectedEntry = 1;
    ImporterState = 3;
    rav::HandOver().DataDirectory = "C:\\DATA\\";
    dataFile_ = drives_.Host('C') / "DATA" / "TOU.DAT";
    plat::ChangeDirectory("C:\\DL");
  }
  void TearDown() override { plat::CloseAllFiles(); }

  void WriteLines(int count) {
    drives_.WriteFile("C:\\DL\\TEST.API", testsupport::NumberedDownloadFile(count));
  }
  void CreateDataFile(bool noidx = true) {
    toudat::CreateOptions options;
    options.noidx = noidx;
    toudat::CreateDataFile(dataFile_, options);
  }

  // Runs the step; screens_[i] is the screen before key i is taken (only the
  // last one when keepAll is false), screens_.back() the screen after the step.
  void Run(const Keys& keys, bool keepAll = true) {
    screens_.clear();
    std::size_t taken = 0;
    const plat::HookHandle watch =
        plat::UseScriptedKeys(keys, [&, keepAll](const plat::ScreenModel& s) {
          if (keepAll || ++taken == keys.size()) screens_.push_back(s);
        });
    RunImportStep(SelectedEntry);
    screens_.push_back(plat::Screen());
  }

  // The screen row (4 to 18) highlighted as the cursor line, or 0.
  static int CursorLine(const plat::ScreenModel& s) {
    int found = 0;
    for (int row = 4; row <= 18; ++row) {
      if (s.At(row, 12).bg == 7) {
        EXPECT_EQ(found, 0) << "two cursor lines";
        found = row;
      }
    }
    return found;
  }
  static int LineNoOnRow(const plat::ScreenModel& s, int row) {
    const std::string text = s.Bytes(row, 12, 3);
    return text == "   " ? 0 : std::stoi(text);
  }
  static std::string Marks(const plat::ScreenModel& s) {
    std::string marks;
    for (int row = 4; row <= 18; ++row) marks += s.Bytes(row, 11, 1);
    return marks;
  }

  // The download file is closed: its channel opens again.
  static void ExpectDownloadFileClosed() {
    EXPECT_NO_THROW(plat::OpenInput(DownloadFilePath(BrowsePath, "TEST.API"), kDownloadChannel));
    plat::CloseFile(kDownloadChannel);
  }

  testsupport::TempDrives drives_{"CD"};
  std::filesystem::path dataFile_;
  std::vector<plat::ScreenModel> screens_;
};

TEST_F(ImportStepTest, FirstPageHasTheCursorOnLineOneAndNoMark) {
  WriteLines(3);
  Run({key::kEsc});
  const plat::ScreenModel& s = screens_[0];
  EXPECT_EQ(s.Utf8(25, 1, 75),
            "＜次=f.10＞　　＜戻=f.1＞　　＜中止=ESC＞　　＜選択=スペース＞　　   　　　");
  EXPECT_EQ(s.At(25, 1).fg, 0);
  EXPECT_EQ(s.At(25, 1).bg, 3);
  EXPECT_EQ(s.At(25, 75).bg, 3);
  EXPECT_EQ(s.Pixel(56, 30), 6);
  EXPECT_EQ(s.Pixel(540, 290), 6);
  EXPECT_EQ(s.Pixel(300, 30), 6);
  EXPECT_EQ(s.Pixel(300, 200), -1);
  EXPECT_EQ(s.Utf8(1, 10, 22), "ＪＡバンクデータの表示");
  EXPECT_EQ(CursorLine(s), 4);
  EXPECT_EQ(Marks(s), std::string(15, ' '));
  EXPECT_EQ(LineNoOnRow(s, 6), 3);
  EXPECT_EQ(s.Bytes(7, 9, 70), std::string(70, ' '));
  EXPECT_EQ(s.Bytes(20, 1, 80), std::string(80, ' '));
  EXPECT_EQ(ImporterState, 5);
  EXPECT_EQ(SelectedEntry, 1);
  ExpectDownloadFileClosed();
}

// `count` numbered detail lines; the line `zero` (from 1) has month 0.
std::string LinesWithMonthZeroAt(int count, int zero) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k) {
    testsupport::DetailFields f;
    f.month = k == zero ? "0" : "4";
    f.description = "L" + std::to_string(k);
    lines.push_back(testsupport::DetailLine(f));
  }
  return testsupport::DownloadFileText(lines);
}

TEST_F(ImportStepTest, CursorMovesAndScrolls) {
  struct Case {
    std::string name;
    int lines;
    Keys keys;
    int topLine;        // line on the first list row
    int cursorLine;     // line under the cursor
    int monthZero = 0;  // a line with month 0 in the middle of the list, or none
  };
  const std::vector<Case> cases = {
      {"DownOnRowFifteenScrolls", 20, Repeat(key::kDown, 15), 2, 16},
      {"DownOnTheLastLineDoesNothing", 15, Repeat(key::kDown, 16), 1, 15},
      {"DownStopsAtTheLastLineOfAShortList", 3, Repeat(key::kDown, 5), 1, 3},
      {"UpOnTheFirstRowDoesNothing", 3, {key::kUp}, 1, 1},
      {"UpScrollsBack", 20, Join({Repeat(key::kDown, 16), Repeat(key::kUp, 17)}), 1, 1},
      {"EnterAndOtherKeysDoNothing", 20, {key::kDown, key::kEnter, "a", key::kLeft}, 1, 2},
      {"PageReachesSlotEightHundred", 800, Repeat(key::kDown, 805), 786, 800},
      // A line with month 0 ends the list for the cursor, also in its middle.
      {"DownStopsAboveAMonthZeroLine", 6, Repeat(key::kDown, 5), 1, 3, 4},
      {"DownDoesNotScrollOntoAMonthZeroLine", 20, Repeat(key::kDown, 17), 1, 15, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.monthZero != 0) {
      drives_.WriteFile("C:\\DL\\TEST.API", LinesWithMonthZeroAt(c.lines, c.monthZero));
    } else {
      WriteLines(c.lines);
    }
    Keys keys = c.keys;
    keys.push_back(key::kEsc);
    Run(keys, c.lines < 100);
    const plat::ScreenModel& s = screens_[screens_.size() - 2];  // before ESC
    EXPECT_EQ(LineNoOnRow(s, 4), c.topLine);
    const int row = CursorLine(s);
    ASSERT_NE(row, 0);
    EXPECT_EQ(LineNoOnRow(s, row), c.cursorLine);
    EXPECT_EQ(ImporterState, 5);
  }
}

TEST_F(ImportStepTest, SpaceTogglesAndMovesOn) {
  WriteLines(3);
  // Mark line 1, move to line 3, mark it: the cursor goes onto the empty row
  // below; Up brings it back; Space takes the mark off again; Space on the
  // empty row sets a mark that is not shown.
  Run({key::kSpace, key::kDown, key::kSpace, key::kUp, key::kSpace, key::kSpace, key::kEsc});
  EXPECT_EQ(Marks(screens_[1]), "*" + std::string(14, ' '));
  EXPECT_EQ(CursorLine(screens_[1]), 5);
  EXPECT_EQ(Marks(screens_[3]), "* *" + std::string(12, ' '));
  EXPECT_EQ(CursorLine(screens_[3]), 0);
  EXPECT_EQ(screens_[3].Bytes(7, 9, 70), std::string(70, ' '));
  EXPECT_EQ(CursorLine(screens_[4]), 6);
  EXPECT_EQ(Marks(screens_[5]), "*" + std::string(14, ' '));
  EXPECT_EQ(CursorLine(screens_[5]), 0);
  EXPECT_EQ(Marks(screens_[6]), "*" + std::string(14, ' '));
  EXPECT_EQ(SelectionMarks[1], -1);
  EXPECT_EQ(SelectionMarks[3], 0);
  EXPECT_EQ(SelectionMarks[4], -1);
}

TEST_F(ImportStepTest, ConfirmationWithYWritesTheMarkedLines) {
  for (const std::string yes : {"Y", "y"}) {
    SCOPED_TRACE(yes);
    std::filesystem::remove(dataFile_);
    CreateDataFile();
    SelectionMarks.assign(kMarkSlots, 0);
    WriteLines(6);
    // Marks on lines 2 and 5, and one behind the end of the list.
    SelectionMarks[9] = -1;
    Run({key::kDown, key::kSpace, key::kDown, key::kDown, key::kSpace, key::kF10, yes, "x"});
    const plat::ScreenModel& asking = screens_[6];
    EXPECT_EQ(asking.Utf8(24, 10, 22), "実行－Ｙ　中止－ＥＳＣ");
    EXPECT_EQ(asking.At(24, 10).fg, 6);
    EXPECT_EQ(asking.At(24, 10).bg, 0);
    // The done message as it stands, the number of rows written behind it.
    const plat::ScreenModel& done = screens_[7];
    EXPECT_EQ(done.Utf8(24, 5, 52), "インポートされました。科目等補充は出納簿で行ないます");
    EXPECT_EQ(done.At(24, 5).fg, 6);
    EXPECT_EQ(done.At(24, 5).bg, 0);
    EXPECT_EQ(done.Bytes(24, 1, 4), std::string(4, ' '));
    EXPECT_EQ(done.Utf8(24, 57, 8), "（２行）");
    EXPECT_EQ(ImporterState, 5);
    const std::vector<rav::CashBookRow> rows = toudat::ReadRows(dataFile_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].NO, 10);
    EXPECT_EQ(rows[0].HIN, 2 % 28 + 1);
    EXPECT_EQ(rows[1].NO, 11);
    EXPECT_EQ(rows[1].HIN, 5 % 28 + 1);
    ExpectDownloadFileClosed();
  }
}

TEST_F(ImportStepTest, EmptyListConfirmedWritesNothing) {
  CreateDataFile();
  drives_.WriteFile("C:\\DL\\TEST.API", testsupport::DownloadFileText({}));
  SelectionMarks[1] = -1;
  Run({key::kDown, key::kSpace, key::kF10, "Y", key::kEnter});
  const plat::ScreenModel& first = screens_[0];
  EXPECT_EQ(first.Utf8(1, 10, 22), "ＪＡバンクデータの表示");
  EXPECT_EQ(first.Utf8(3, 10, 4), "ＮＯ");
  for (int row = 4; row <= 18; ++row) EXPECT_EQ(first.Bytes(row, 9, 70), std::string(70, ' '));
  EXPECT_EQ(CursorLine(screens_[1]), 0);
  // Nothing was written: the same done message, and a free row says why.
  const plat::ScreenModel& done = screens_[4];
  EXPECT_EQ(done.Utf8(24, 5, 52), "インポートされました。科目等補充は出納簿で行ないます");
  EXPECT_EQ(done.At(24, 5).fg, 6);
  EXPECT_EQ(done.Bytes(24, 57, 24), std::string(24, ' '));
  EXPECT_EQ(done.Utf8(23, 5, 46), "選択された行がないため、何も書き込んでいません");
  EXPECT_EQ(done.Utf8(22, 5, 24), "何かキーを押すと戻ります");
  EXPECT_TRUE(toudat::ReadRows(dataFile_).empty());
  EXPECT_TRUE(toudat::ListImports(dataFile_).empty()) << "no import is recorded";
  EXPECT_EQ(ImporterState, 5);
}

TEST_F(ImportStepTest, AnyOtherAnswerLeavesWithoutWriting) {
  CreateDataFile();
  WriteLines(3);
  for (const std::string& answer :
       {std::string("N"), key::kEsc, key::kEnter, key::kF1, key::kF10}) {
    SCOPED_TRACE(sjis::ToUtf8(answer));
    ImporterState = 3;
    Run({key::kSpace, key::kF10, answer});
    EXPECT_EQ(ImporterState, 5);
    EXPECT_TRUE(toudat::ReadRows(dataFile_).empty());
    EXPECT_EQ(screens_.back().Bytes(24, 5, 5), std::string(5, ' '));
    EXPECT_EQ(plat::CurrentDirectory(), "C:\\DL");
    ExpectDownloadFileClosed();
  }
}

// The file lies on another drive than the start directory: F1 makes the
// start directory's drive current again.
TEST_F(ImportStepTest, F1GoesBackAndTheSameFileShowsTheMarksAgain) {
  BrowsePath = "D:\\DL";
  drives_.WriteFile("D:\\DL\\TEST.API", testsupport::NumberedDownloadFile(4));
  plat::ChangeDrive("D");
  plat::ChangeDirectory("D:\\DL");
  Run({key::kSpace, key::kDown, key::kSpace, key::kF1});
  EXPECT_EQ(ImporterState, 2);
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");
  EXPECT_EQ(screens_.back().Bytes(1, 1, 80), std::string(80, ' '));
  EXPECT_EQ(screens_.back().Bytes(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(SelectedEntry, 1);
  ExpectDownloadFileClosed();

  ImporterState = 3;
  Run({key::kEsc});
  EXPECT_EQ(Marks(screens_[0]), "* *" + std::string(12, ' '));
  EXPECT_EQ(CursorLine(screens_[0]), 4);
}

TEST_F(ImportStepTest, LinesBeyondEightHundredAreReported) {
  WriteLines(801);
  Run({key::kEsc});
  EXPECT_EQ(screens_[0].Utf8(20, 10, 67),
            "801行のうち801行目以降の1行は読み込まれていません（分割して下さい）");
  EXPECT_EQ(LineNoOnRow(screens_[0], 18), 15);

  WriteLines(800);
  Run({key::kEsc});
  EXPECT_EQ(screens_[0].Bytes(20, 1, 80), std::string(80, ' '));
}

TEST_F(ImportStepTest, ErrorsEndTheStepWithTheFileClosedAndTheMarksKept) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Keys keys;
    int number;
  };
  const std::vector<Case> cases = {
      {"ReadingFails",
       [] { plat::InjectFault(plat::FaultPoint::ReadItem, plat::err::kDiskNotReady); },
       {key::kEsc},
       plat::err::kDiskNotReady},
      {"WritingFails",
       [this] { CreateDataFile(false); },
       {key::kF10, "Y", "x"},
       plat::err::kIndexNotFound},
      {"FileVanished",
       [this] { std::filesystem::remove(drives_.Host('C') / "DL" / "TEST.API"); },
       {key::kEsc},
       plat::err::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dataFile_);
    WriteLines(3);
    SelectionMarks.assign(kMarkSlots, 0);
    SelectionMarks[2] = -1;
    c.arrange();
    ImporterState = 3;
    try {
      Run(c.keys);
      FAIL() << "no error";
    } catch (const plat::DosError& e) {
      EXPECT_EQ(e.number(), c.number) << e.what();
    }
    EXPECT_EQ(ImporterState, 3);
    EXPECT_EQ(SelectionMarks[2], -1);
    if (std::filesystem::exists(dataFile_)) {
      EXPECT_TRUE(toudat::ReadRows(dataFile_).empty());
    }
    // The step starts again from its beginning with the same file.
    WriteLines(3);
    plat::ClearFaults();
    Run({key::kEsc});
    EXPECT_EQ(Marks(screens_[0]), " * " + std::string(12, ' '));
  }
}

// The marks are the run's: the next file shows every mark left set, and a
// free row says how many of them stand on its lines; the writer takes them.
TEST_F(ImportStepTest, MarksOutliveTheFile) {
  CreateDataFile();
  WriteLines(4);
  drives_.WriteFile("C:\\DL\\OTHER.API", testsupport::NumberedDownloadFile(5));
  EntryText other;
  other.fill(' ');
  std::string_view("OTHER.API").copy(other.data(), other.size());
  DirectoryList[2] = other;
  // Lines 1 and 3 of TEST.API, then F1.
  Run({key::kSpace, key::kDown, key::kSpace, key::kF1});
  EXPECT_EQ(screens_[0].Bytes(24, 1, 80), std::string(80, ' ')) << "the first file has no note";
  // OTHER.API shows the same marks, and says so until F10.
  SelectedEntry = 2;
  Run({key::kDown, key::kDown, key::kDown, key::kSpace, key::kF10, "y", "x"});
  EXPECT_EQ(Marks(screens_[0]), "* *" + std::string(12, ' '));
  EXPECT_EQ(screens_[0].Utf8(24, 10, 42), "前のファイルで付けた印が２行に残っています");
  EXPECT_EQ(screens_[5].Utf8(24, 10, 22), "実行－Ｙ　中止－ＥＳＣ");
  EXPECT_EQ(screens_[5].Bytes(24, 32, 49), std::string(49, ' ')) << "the note goes at F10";
  // Lines 1, 3 and 4 of OTHER.API are written.
  const std::vector<rav::CashBookRow> rows = toudat::ReadRows(dataFile_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].HIN, 1 % 28 + 1);
  EXPECT_EQ(rows[1].HIN, 3 % 28 + 1);
  EXPECT_EQ(rows[2].HIN, 4 % 28 + 1);
  // The same file again after F1: the marks are the user's own, no note.
  ImporterState = 3;
  Run({key::kSpace, key::kF1});
  ImporterState = 3;
  Run({key::kEsc});
  EXPECT_EQ(screens_[0].Bytes(24, 1, 80), std::string(80, ' '));
}

TEST_F(ImportStepTest, AFileImportedBeforeShowsWhatTheBookHolds) {
  CreateDataFile();
  WriteLines(3);
  Run({key::kSpace, key::kSpace, key::kF10, "y", "x"});
  const plat::ScreenModel& first = screens_[0];
  for (int row = 4; row <= 6; ++row) EXPECT_EQ(first.Bytes(row, 64, 2), "  ");
  EXPECT_EQ(first.Bytes(21, 1, 80), std::string(80, ' '));
  // No import is recorded yet: the record file is not there.
  EXPECT_EQ(first.Utf8(22, 1, 80),
            std::string(9, ' ') +
                "取込の記録はまだありません（初めての取込か、記録が消されています）" +
                std::string(80 - 9 - 66, ' '));

  // The next run reads the file again: the two lines written show 済, the
  // note explains it, another names the first import. Nothing is marked by it.
  SetUp();
  ImporterState = 3;
  Run({key::kF10, "y", "x"});
  const plat::ScreenModel& again = screens_[0];
  EXPECT_EQ(again.Utf8(4, 64, 2), "済");
  EXPECT_EQ(again.Utf8(5, 64, 2), "済");
  EXPECT_EQ(again.Bytes(6, 64, 2), "  ");
  EXPECT_EQ(Marks(again), std::string(15, ' '));
  EXPECT_EQ(again.Utf8(21, 10, 52), "済＝すでに出納簿にある取引です（選択は変わりません）");
  const rav::ImportEntry earlier = toudat::ListImports(dataFile_).front();
  EXPECT_EQ(again.Utf8(22, 10, 50),
            "このファイルは " + rav::MinutesOf(earlier.when) + " に取り込み済みです");
  EXPECT_EQ(earlier.path, "C:\\DL\\TEST.API");
  EXPECT_EQ(earlier.firstNo, 10);
  EXPECT_EQ(earlier.lastNo, 11);
  // The frame and the list keep their cells; row 20 stays the 800-line row's.
  EXPECT_EQ(again.Bytes(20, 1, 80), std::string(80, ' '));
  EXPECT_EQ(LineNoOnRow(again, 4), 1);
  // Confirming with no line marked writes nothing and says so.
  EXPECT_EQ(again.Utf8(3, 10, 4), "ＮＯ");
  EXPECT_EQ(screens_[2].Utf8(23, 5, 46), "選択された行がないため、何も書き込んでいません");
  EXPECT_EQ(toudat::ReadRows(dataFile_).size(), 2u);
  EXPECT_EQ(toudat::ListImports(dataFile_).size(), 1u);
}

// Another session imports the same file between the review and Y: nothing
// is written a second time, the done message keeps its cells and colours,
// and the row of the note about earlier imports says what happened.
TEST_F(ImportStepTest, AnImportByAnotherSessionMeanwhileIsNotWrittenAgain) {
  CreateDataFile();
  WriteLines(3);
  const DownloadFacts facts = FactsOf("C:\\DL\\TEST.API", testsupport::NumberedDownloadFile(3));
  StatementList other(kStatementSlots);
  for (int k = 1; k <= 3; ++k) {
    other[static_cast<std::size_t>(k)] = testsupport::StatementLineOf(k, 5, k, "ﾃｽﾄ", 1000, 0);
  }
  const Keys keys = {key::kSpace, key::kSpace, key::kF10, "y", "x"};
  std::size_t taken = 0;
  {
    const plat::HookHandle watch = plat::UseScriptedKeys(keys, [&](const plat::ScreenModel& s) {
      screens_.push_back(s);
      // Before the answer is taken, the other session writes the same lines.
      if (taken++ == 3) WriteCashBookRows(other, &facts, 0);
    });
    RunImportStep(SelectedEntry);
  }
  ASSERT_EQ(screens_.size(), keys.size());
  EXPECT_EQ(toudat::ReadRows(dataFile_).size(), 2u);
  ASSERT_EQ(toudat::ListImports(dataFile_).size(), 1u);
  const plat::ScreenModel& done = screens_[4];
  const std::string when = rav::MinutesOf(toudat::ListImports(dataFile_)[0].when);
  EXPECT_EQ(done.Utf8(21, 5, 67), when + " にほかの画面で取り込まれたため、書き込んでいません");
  EXPECT_EQ(done.At(21, 5).fg, 0);
  EXPECT_EQ(done.At(21, 5).bg, 5);
  EXPECT_EQ(done.Bytes(21, 1, 4), std::string(4, ' '));
  // Lines were marked: the words for nothing marked are not the reason.
  EXPECT_EQ(done.Utf8(23).find("選択された行がない"), std::string::npos) << done.Dump();
  EXPECT_EQ(done.Utf8(24, 5, 14), "インポートされ");
  EXPECT_EQ(done.At(24, 5).fg, 6);
  EXPECT_EQ(done.At(24, 5).bg, 0);
}

// The host's calls with each stat of TOU.DAT handed to `atStat` first,
// with its count in the step: what it gives other than 0 fails the stat with
// that errno. The first is the open of the look-up of the hints, the second
// that of the look-up of the latest import, the third the writer's.
class AtStatOfTheDataFile : public testsupport::HostCalls {
 public:
  explicit AtStatOfTheDataFile(std::function<int(int)> atStat)
      : atStat_(std::move(atStat)), before_(plat::host::Use(this)) {}
  ~AtStatOfTheDataFile() override { plat::host::Use(before_); }
  AtStatOfTheDataFile(const AtStatOfTheDataFile&) = delete;
  AtStatOfTheDataFile& operator=(const AtStatOfTheDataFile&) = delete;

  int Stat(const std::filesystem::path& path, bool followLinks,
           plat::host::FileInfo& out) override {
    if (path.filename() == "TOU.DAT") {
      if (const int e = atStat_(++stats_); e != 0) return e;
    }
    return Host().Stat(path, followLinks, out);
  }

 private:
  std::function<int(int)> atStat_;
  int stats_ = 0;
  plat::host::Env* before_;
};

// The file was imported before this run. When the look-up of the hints
// could not read the book or the record, the import the record holds as the
// review starts is asked on its own: the writer writes the lines, as after
// a review that named it, and still writes nothing when another session
// imports the file between the review and Y.
TEST_F(ImportStepTest, AnImportBeforeTheReviewIsNoImportMeanwhileWhenTheHintsFailed) {
  struct Case {
    const char* what;
    bool bookFails;        // else the record is missing for the hints only
    bool otherMeanwhile;   // another session imports the file before Y
    const char* hintNote;  // on rows 21 and 22 of the review
  };
  const Case cases[] = {
      {"the book unreadable", true, false, "出納簿と照合できませんでした"},
      {"the record missing", false, false, "取込の記録はまだありません"},
      {"the book unreadable, an import meanwhile", true, true, "出納簿と照合できませんでした"},
      {"the record missing, an import meanwhile", false, true, "取込の記録はまだありません"},
  };
  const std::filesystem::path record = rav::RecordFileOf("C:\\DATA\\");
  const DownloadFacts facts = FactsOf("C:\\DL\\TEST.API", testsupport::NumberedDownloadFile(3));
  StatementList other(kStatementSlots);
  for (int k = 1; k <= 3; ++k) {
    other[static_cast<std::size_t>(k)] = testsupport::StatementLineOf(k, 5, k, "ﾃｽﾄ", 1000, 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dataFile_);
    std::filesystem::remove(record);
    SetUp();
    CreateDataFile();
    WriteLines(3);
    Run({key::kSpace, key::kSpace, key::kF10, "y", "x"});
    ASSERT_EQ(toudat::ListImports(dataFile_).size(), 1u);

    SetUp();
    const std::filesystem::path aside = record.string() + ".aside";
    if (!c.bookFails) std::filesystem::rename(record, aside);
    const AtStatOfTheDataFile hostCalls([&](int nth) {
      if (c.bookFails) return nth == 1 ? EACCES : 0;
      if (nth == 2) std::filesystem::rename(aside, record);  // back after the hints' look
      return 0;
    });
    const Keys keys = {key::kSpace, key::kF10, "y", "x"};
    screens_.clear();
    std::size_t taken = 0;
    {
      const plat::HookHandle watch = plat::UseScriptedKeys(keys, [&](const plat::ScreenModel& s) {
        screens_.push_back(s);
        // The other session saw the import made before, as this one did.
        if (taken++ == 2 && c.otherMeanwhile)
          WriteCashBookRows(other, &facts, LatestImportNow(facts));
      });
      RunImportStep(SelectedEntry);
    }
    ASSERT_EQ(screens_.size(), keys.size());
    const std::string review = screens_[0].Utf8(21) + screens_[0].Utf8(22);
    EXPECT_NE(review.find(c.hintNote), std::string::npos) << screens_[0].Dump();
    // Either way one more import of one line: this one's or the other's.
    EXPECT_EQ(toudat::ReadRows(dataFile_).size(), 3u);
    EXPECT_EQ(toudat::ListImports(dataFile_).size(), 2u);
    const std::string done = screens_[3].Utf8(21);
    EXPECT_EQ(done.find("ほかの画面で取り込まれたため") != std::string::npos, c.otherMeanwhile)
        << screens_[3].Dump();
  }
}

// The record names the file whose lines were written: another file put in
// its place after the reading began changes neither its hash nor its size.
TEST_F(ImportStepTest, TheRecordIsOfTheFileRead) {
  CreateDataFile();
  const std::string read = testsupport::NumberedDownloadFile(3);
  const std::string other = testsupport::NumberedDownloadFile(5);
  drives_.WriteFile("C:\\DL\\TEST.API", read);
  const std::filesystem::path host = drives_.WriteFile("C:\\DL\\OTHER.TMP", other);
  {
    const testsupport::SwapsOnReading replace(
        {}, [&](const std::filesystem::path& file) { std::filesystem::rename(host, file); });
    Run({key::kSpace, key::kF10, "y", "x"});
  }
  ASSERT_EQ(toudat::ReadRows(dataFile_).size(), 1u);
  const std::vector<rav::ImportEntry> imports = toudat::ListImports(dataFile_);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].hash, rav::Sha256(read));
  EXPECT_EQ(imports[0].size, static_cast<std::int64_t>(read.size()));
  EXPECT_EQ(imports[0].path, "C:\\DL\\TEST.API");
}

TEST_F(ImportStepTest, LinesTheReadingLostAreNamedBelowTheFrame) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string note;
  };
  testsupport::DetailFields cut;
  cut.amount = "1,000";
  const std::string d = testsupport::DetailLine({});
  const std::string c = testsupport::DetailLine(cut);
  const std::vector<Case> cases = {
      {"Quote", {d, d, "\"" + d, d, d}, "明細行のうち２行を読み込めませんでした（引用符の誤り）"},
      {"Comma", {c, d, c}, "明細行のうち２行がコンマで切れています（ＮＯ 1 3）"},
      {"Both", {c, "\"x", d}, "読めない明細行１行（引用符の誤り）、コンマで切れた行１行（ＮＯ 1）"},
      {"ManyCommas", std::vector<std::string>(40, c), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    drives_.WriteFile("C:\\DL\\TEST.API", testsupport::DownloadFileText(k.lines));
    Run({key::kEsc});
    const plat::ScreenModel& s = screens_[0];
    const std::string row = s.Utf8(23, 10, 71);
    if (k.note.empty()) {
      // As many numbers as fit, then "...".
      EXPECT_THAT(row,
                  ::testing::StartsWith("明細行のうち４０行がコンマで切れています（ＮＯ 1 2 3"));
      EXPECT_THAT(row, ::testing::HasSubstr(" ...）"));
    } else {
      EXPECT_EQ(row.substr(0, k.note.size()), k.note);
    }
    EXPECT_EQ(s.At(23, 10).bg, 5);
    // The note keeps to its row.
    EXPECT_EQ(s.Bytes(20, 1, 80), std::string(80, ' '));
    EXPECT_EQ(s.Bytes(24, 1, 80), std::string(80, ' '));
  }
}

// At F10 a free row sums up what Y would write; after Y the rows written are
// said to have taken their other fields from the table's last row, and how
// to go on.
TEST_F(ImportStepTest, TotalsBeforeYAndWhatTheRowsTookOver) {
  CreateDataFile();
  toudat::AppendRows(dataFile_, {rav::CashBookRow{.NO = 57, .BUM = 3}});
  // Lines 1 (100), 3 (a withdrawal of 300) and 4 (400).
  WriteLines(4);
  Run({key::kSpace, key::kDown, key::kSpace, key::kSpace, key::kF10, "y", "x"});
  const plat::ScreenModel& asking = screens_[5];
  EXPECT_EQ(asking.Utf8(23, 10, 40), "選択３行　収入 500　支出 300　うち済 0行");
  EXPECT_EQ(asking.At(23, 10).fg, 6);
  const plat::ScreenModel& done = screens_[6];
  EXPECT_EQ(done.Utf8(24, 5, 52), "インポートされました。科目等補充は出納簿で行ないます");
  EXPECT_EQ(done.Utf8(23, 5, 69),
            "部門・科目・備考は ＮＯ 57 から引き継ぎました。出納簿で補充して下さい");
  EXPECT_EQ(done.Utf8(22, 5, 24), "何かキーを押すと戻ります");
  EXPECT_EQ(toudat::ReadRows(dataFile_).size(), 4u);
}

// Lines that did not read as a full entry are named under the frame; an
// empty file says that it holds no detail line.
TEST_F(ImportStepTest, LinesThatAreNoFullEntryAreNamed) {
  testsupport::DetailFields noAmount;
  noAmount.amount = "abc";
  testsupport::DetailFields noMonth;
  noMonth.month = "";
  std::string cut = testsupport::DetailLine({});
  cut = cut.substr(0, cut.find('\t', cut.find('\t') + 1));  // "明細" and one field
  drives_.WriteFile("C:\\DL\\TEST.API",
                    testsupport::DownloadFileText({testsupport::DetailLine({}), cut,
                                                   testsupport::DetailLine(noAmount),
                                                   testsupport::DetailLine(noMonth)}));
  Run({key::kEsc});
  EXPECT_EQ(screens_[0].Utf8(20, 10, 70),
            "読めない行 ＮＯ 2 項目不足、3 金額が数字でない、4 月なし" + std::string(14, ' '));
  // Down stops in front of a line without a month: row 24 says where.
  EXPECT_EQ(screens_[0].Utf8(24, 10, 44), "↓は月のない行の手前で止まります（ＮＯ 2 4）");

  drives_.WriteFile("C:\\DL\\TEST.API", "");
  Run({key::kEsc});
  EXPECT_EQ(screens_[0].Utf8(20, 10, 62),
            "明細行がありません（空のファイルか、明細行のないファイルです）");
}

}  // namespace
}  // namespace stmtimp
