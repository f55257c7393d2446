// The additions keep to the free cells: every journey runs twice, once in
// plain mode (RAV_PLAIN=1, the screens as laid out) and once with the
// additions, on installations made the same way, and every cell (text and
// colours) that differs between the two runs, at every frame, must lie in a
// free span of the screen shown (shared/free_cells.h). The graphics plane and
// the number of keys read must not differ at all.
#include "shared/free_cells.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "importer/spine.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/store/isam.h"
#include "platform/testing/faults.h"
#include "platform/text/sjis.h"
#include "shared/handover.h"
#include "startcheck/startcheck.h"
#include "tests/support/case_name.h"
#include "tests/support/importer_rig.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace {

namespace cells = rav::cells;
namespace key = plat::key;
using testsupport::ImporterInstall;
using Keys = std::vector<std::string>;

// Selects both the entry point that RunJourney calls and the way ScreenOf names a frame.
enum class Program { kImporter, kStartCheck };

// One journey: what the installation holds besides the importer's own (an
// empty TOU.DAT in C:\RAV\DATA, RAV.DER naming it, C:\RAV current), the keys,
// and what happens just before a key is taken (a fault to come, say).
struct Journey {
  // TheAdditionsShow looks journeys up by this text, so a renamed journey must be renamed in its
  // list too.
  const char* name;
  Program program;
  // Runs once for the plain run and once for the run with the additions, each time on a fresh
  // installation. It must leave the same state both times, or the frames differ for reasons that
  // have nothing to do with the additions. It may be empty.
  std::function<void(ImporterInstall&)> arrange;
  Keys keys;
  // The index counts from 0 and names the key about to be taken: with F10, DOWN, ENTER, index 2 is
  // ENTER. The frame for that key is already recorded when this runs.
  std::function<void(std::size_t key, ImporterInstall&)> beforeKey = {};
};

// GoogleTest finds this by its name and prints the journey's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const Journey& j, std::ostream* out) { *out << j.name; }

// The frames of one run: the screen before every key taken, then the screen
// as the run ended (or chained).
std::vector<plat::ScreenModel> RunJourney(const Journey& j, bool plain) {
  // Holds one frame more than the keys taken, since the closing screen is added after the run.
  // Intrusions relies on this when it turns sizes into key counts.
  std::vector<plat::ScreenModel> frames;
  {
    // Declared before the two hook handles, so it is destroyed after them; the key hook refers to
    // it.
    ImporterInstall install;
    if (j.program == Program::kStartCheck) rav::HandOver().DataDirectory = "C:\\RAV\\DATA\\";
    if (j.arrange) j.arrange(install);
    // Set only after arrange, which may change RAV_PLAIN itself, as SameFileAgain does. Setting it
    // earlier would let that journey run plain twice and compare nothing.
    if (plain) {
      ::setenv("RAV_PLAIN", "1", 1);
    } else {
      ::unsetenv("RAV_PLAIN");
    }
    // The handler does nothing. A chain to another program ends the run as ChainIntercepted,
    // caught below, and counts as a normal end. The handle must stay in scope for the whole run.
    const plat::HookHandle intercept = plat::InterceptChain([](const std::string&) {});
    std::size_t taken = 0;
    const plat::HookHandle watch =
        plat::UseScriptedKeys(j.keys, [&](const plat::ScreenModel& screen) {
          // The frame is recorded before beforeKey runs, so a fault set there can only show from
          // the next frame on. The count goes up last, which is why beforeKey sees an index from
          // 0.
          frames.push_back(screen);
          if (j.beforeKey) j.beforeKey(taken, install);
          ++taken;
        });
    try {
      if (j.program == Program::kImporter) {
        stmtimp::RunImporter();
      } else {
        startchk::RunStartCheck();
      }
    } catch (const plat::ChainIntercepted&) {
    } catch (const plat::ScriptExhausted&) {
      // A non-fatal failure: the closing frame is still taken and the clean-up below still runs.
      ADD_FAILURE() << j.name << (plain ? " (plain)" : "") << ": the keys ran out";
    }
    frames.push_back(plat::Screen());
    // The opposite case to keys running out: a program that stops early would leave the later
    // screens uncompared.
    EXPECT_EQ(taken, j.keys.size())
        << j.name << (plain ? " (plain)" : "") << ": the journey ended before its keys did";
    // A fault that was injected but never met, or a file left open when an exception ended the
    // run, would otherwise carry over into the next run.
    plat::ClearFaults();
    plat::CloseAllFiles();
  }
  ::unsetenv("RAV_PLAIN");
  return frames;
}

// The anchor is written in UTF-8 but the screen holds Shift-JIS bytes, one to a cell. After the
// conversion the length in bytes is the number of columns compared, so a full-width character
// covers two.
bool AnchorHolds(const plat::ScreenModel& s, const cells::Anchor& anchor) {
  const std::string text = sjis::FromUtf8(anchor.utf8);
  return s.Bytes(anchor.row, anchor.column, static_cast<int>(text.size())) == text;
}

// The start check counts as a single screen. An importer frame is named by the first signature
// found on it, so the order of kSignatures matters when two could match, and a frame without any
// counts as kReports.
cells::Screen ScreenOf(const plat::ScreenModel& s, Program program) {
  if (program == Program::kStartCheck) return cells::Screen::kStartCheck;
  for (const auto& [screen, anchor] : cells::kSignatures) {
    if (AnchorHolds(s, anchor)) return screen;
  }
  return cells::Screen::kReports;
}

// A review row shows a statement line: its number ends in column 14.
bool ShowsLine(const plat::ScreenModel& s, int row) {
  const std::uint8_t b = s.At(row, 14).byte;
  return b >= '0' && b <= '9';
}

// The conditions are judged on the plain frame, because an addition could overwrite an anchor in
// the other one. One span that fits is enough; a span that fails a condition only passes the
// question on to the next.
bool IsFree(const plat::ScreenModel& plain, cells::Screen screen, int row, int column) {
  for (const cells::Span& span : cells::kAll) {
    if (span.screen != screen) continue;
    if (row < span.firstRow || row > span.lastRow) continue;
    if (column < span.firstColumn || column > span.lastColumn) continue;
    if (span.when && !AnchorHolds(plain, *span.when)) continue;
    // Up to two anchors can rule a span out, and either one on the screen is enough.
    if ((span.unless[0] && AnchorHolds(plain, *span.unless[0])) ||
        (span.unless[1] && AnchorHolds(plain, *span.unless[1]))) {
      continue;
    }
    if (span.lineRowsOnly && !ShowsLine(plain, row)) continue;
    return true;
  }
  return false;
}

// The buffer suffices even for two int colours of eleven characters: 7 + 2 + 4 + 11 + 4 + 11 is
// 39, plus the terminator.
std::string CellText(const plat::Cell& c) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "byte 0x%02X in %d on %d", c.byte, c.fg, c.bg);
  return buffer;
}

// Every difference outside the free cells, named by screen, frame and cell.
std::vector<std::string> Intrusions(const std::vector<plat::ScreenModel>& plain,
                                    const std::vector<plat::ScreenModel>& added, Program program) {
  std::vector<std::string> found;
  // With unequal counts the frames can no longer be paired, so this one finding replaces the
  // comparison of cells. The closing frame belongs to no key, hence the minus one.
  if (plain.size() != added.size()) {
    found.push_back("the runs took " + std::to_string(plain.size() - 1) + " and " +
                    std::to_string(added.size() - 1) + " keys");
    return found;
  }
  for (std::size_t f = 0; f < plain.size(); ++f) {
    // Named from the plain frame, and the same name then serves for both runs.
    const cells::Screen screen = ScreenOf(plain[f], program);
    const std::string frame =
        f + 1 == plain.size() ? "the last frame" : "the frame before key " + std::to_string(f + 1);
    // The graphics plane has no free spans, so a single differing pixel is a finding.
    if (plain[f].Pixels() != added[f].Pixels()) {
      found.push_back(std::string(cells::NameOf(screen)) + ", " + frame + ": the boxes differ");
    }
    // Rows and columns count from 1, as the spans and anchors do.
    for (int row = 1; row <= plat::ScreenModel::kRows; ++row) {
      for (int column = 1; column <= plat::ScreenModel::kCols; ++column) {
        const plat::Cell& a = plain[f].At(row, column);
        const plat::Cell& b = added[f].At(row, column);
        if (a == b || IsFree(plain[f], screen, row, column)) continue;
        std::ostringstream out;
        out << cells::NameOf(screen) << ", " << frame << ": cell (" << row << ", " << column
            << ") is " << CellText(a) << " plain, " << CellText(b) << " with the additions";
        found.push_back(out.str());
      }
    }
  }
  return found;
}

std::string Lines(int count) { return testsupport::NumberedDownloadFile(count); }

void Put(ImporterInstall& in, const char* dosPath, const std::string& bytes) {
  in.drives.WriteFile(dosPath, bytes);
}

// Two downloads in C:\RAV\DATA: the chooser lists "..", A.API, B.API (and
// SUB when made), so F10 DOWN ENTER takes A.API.
void TwoFiles(ImporterInstall& in) {
  Put(in, "C:\\RAV\\DATA\\A.API", Lines(5));
  Put(in, "C:\\RAV\\DATA\\B.API", Lines(3));
}

const Keys kToA = {key::kF10, key::kDown, key::kEnter};
// Takes its first list by value, so kToA itself stays unchanged for the next journey.
Keys Then(Keys first, const Keys& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

const std::vector<Journey>& Journeys() {
  // Built on the first call and kept. TheAdditionsShow holds a pointer into this vector, so it
  // must be returned by reference and never rebuilt.
  static const std::vector<Journey> journeys = {
      {"WholeImport", Program::kImporter,
       [](ImporterInstall& in) {
         TwoFiles(in);
         // Gives the book a last row, from which the imported rows take over their other fields.
         toudat::AppendRows(in.dataFile, {rav::CashBookRow{.NO = 57, .BUM = 3}});
       },
       Then(kToA, {key::kSpace, key::kDown, key::kSpace, key::kF10, "y", key::kEnter})},
      {"NothingMarked", Program::kImporter, TwoFiles, Then(kToA, {key::kF10, "y", key::kEnter})},
      {"AnswerOtherThanY", Program::kImporter, TwoFiles, Then(kToA, {key::kSpace, key::kF10, "n"})},
      {"MarksCarriedToTheNextFile", Program::kImporter, TwoFiles,
       Then(kToA, {key::kSpace, key::kSpace, key::kF1, key::kDown, key::kDown, key::kEnter,
                   key::kDown, key::kSpace, key::kF10, "y", key::kEnter})},
      {"SameFileAgain", Program::kImporter,
       [](ImporterInstall& in) {
         TwoFiles(in);
         // A first import of A.API, so that the review shows what the book holds.
         ::setenv("RAV_PLAIN", "1", 1);
         // This first import happens inside arrange and in plain mode for both runs, so both
         // reviews start from a book filled the same way.
         testsupport::RunImporterWithKeys(
             Then(kToA, {key::kSpace, key::kSpace, key::kF10, "y", key::kEnter}));
         // The import may leave another directory current, while the journey proper starts in
         // C:\RAV.
         plat::ChangeDirectory("C:\\RAV");
       },
       Then(kToA, {key::kDown, key::kF10, "y", key::kEnter})},
      {"LinesTheReadingLost", Program::kImporter,
       [](ImporterInstall& in) {
         testsupport::DetailFields cut;
         cut.amount = "1,000";
         const std::string d = testsupport::DetailLine({});
         // Joins two ways of losing data: an amount cut at its comma, and an opening quote that is
         // never closed and spoils the reading of what follows it.
         Put(in, "C:\\RAV\\DATA\\A.API",
             testsupport::DownloadFileText({d, testsupport::DetailLine(cut), d, "\"" + d, d}));
       },
       Then(kToA, {key::kEsc})},
      {"LinesThatAreNoFullEntry", Program::kImporter,
       [](ImporterInstall& in) {
         testsupport::DetailFields noAmount;
         noAmount.amount = "abc";
         testsupport::DetailFields noMonth;
         noMonth.month = "";
         Put(in, "C:\\RAV\\DATA\\A.API",
             testsupport::DownloadFileText({testsupport::DetailLine({}), "\x96\xbe\x8d\xd7\t1",
                                            testsupport::DetailLine(noAmount),
                                            testsupport::DetailLine(noMonth)}));
       },
       Then(kToA, {key::kDown, key::kDown, key::kDown, key::kEsc})},
      {"ChooserShowsTheHostName",
       Program::kImporter,
       [](ImporterInstall& in) {
         TwoFiles(in);
         // Made through the host's file system because this long name is no DOS 8.3 name.
         std::FILE* f = std::fopen(
             (in.drives.Host('C') / "RAV" / "DATA" / "入出金明細_20260228.api").c_str(), "w");
         // A failed ASSERT leaves only this lambda; the journey still runs, with the failure
         // recorded.
         ASSERT_NE(f, nullptr);
         std::fclose(f);
       },
       {key::kF10, key::kDown, key::kDown, key::kDown, key::kUp, key::kEsc}},
      {"EscOnTheOpeningScreen", Program::kImporter, {}, {key::kEsc}},
      {"ChooserWalk",
       Program::kImporter,
       [](ImporterInstall& in) {
         TwoFiles(in);
         in.drives.MakeDir("C:\\RAV\\DATA\\SUB");
         Put(in, "C:\\RAV\\DATA\\SUB\\C.API", Lines(2));
         Put(in, "D:\\D.API", Lines(1));
       },
       // Into SUB and up again, up to C:\, down to RAV, back to the opening
       // screen, the chooser again, ESC.
       {key::kF10, key::kDown, key::kDown, key::kDown, key::kEnter, key::kDown, key::kUp,
        key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kDown, key::kUp, key::kF1,
        key::kF10, key::kEsc}},
      {"NoSettingsFile",
       Program::kImporter,
       [](ImporterInstall& in) {
         std::filesystem::remove(in.drives.Host('C') / "RAV" / "RAV.DER");
       },
       {key::kEnter}},
      {"DataFileWithoutNoidx", Program::kImporter,
       [](ImporterInstall& in) {
         TwoFiles(in);
         // The installation already has a TOU.DAT, which must go before one with other indexes is
         // made. Without this index the writing fails after "y", so the journey has no key for a
         // done message.
         std::filesystem::remove(in.dataFile);
         toudat::CreateDataFile(in.dataFile,
                                {.noidx = false, .genidx = true, .leftoverIndexes = {}});
       },
       Then(kToA, {key::kSpace, key::kF10, "y"})},
      {"DataFileWithoutGenidx",
       Program::kImporter,
       [](ImporterInstall& in) {
         // The run ends before it asks for a key, so the list of keys is empty and the closing
         // screen is the only frame compared.
         std::filesystem::remove(in.dataFile);
         toudat::CreateDataFile(in.dataFile,
                                {.noidx = true, .genidx = false, .leftoverIndexes = {}});
       },
       {}},
      {"EmptyFile", Program::kImporter,
       [](ImporterInstall& in) { Put(in, "C:\\RAV\\DATA\\A.API", ""); },
       Then(kToA, {key::kF10, "y", key::kEnter})},
      {"MoreThan800Lines", Program::kImporter,
       [](ImporterInstall& in) { Put(in, "C:\\RAV\\DATA\\A.API", Lines(801)); },
       Then(kToA, {key::kEsc})},
      {"EngineAbsentOnTheOpeningScreen",
       Program::kImporter,
       [](ImporterInstall&) { plat::isam::SetEngineResident(false); },
       {"x", key::kEnter, key::kEsc}},
      {"DataFileMissing",
       Program::kImporter,
       [](ImporterInstall& in) { std::filesystem::remove(in.dataFile); },
       {"x", key::kEsc}},
      {"DiskNotReadyInTheChooser",
       Program::kImporter,
       [](ImporterInstall& in) {
         TwoFiles(in);
         in.drives.MakeDir("C:\\RAV\\DATA\\SUB");
       },
       {key::kF10, key::kDown, key::kDown, key::kDown, key::kEnter, key::kDown, key::kEsc},
       [](std::size_t k, ImporterInstall&) {
         // Key 4 is the ENTER after three DOWNs from "..", past A.API and B.API onto SUB, so it is
         // the change into SUB that fails.
         if (k == 4) plat::InjectFault(plat::FaultPoint::ChangeDirectory, plat::err::kDiskNotReady);
       }},
      {"ScanWaitsSilently",
       Program::kImporter,
       TwoFiles,
       {key::kF10, "x", key::kEsc},
       [](std::size_t k, ImporterInstall&) {
         // Key 0 is the F10 that opens the chooser, so the fault waits for its first directory
         // scan.
         if (k == 0) plat::InjectFault(plat::FaultPoint::FindFirst, plat::err::kPermissionDenied);
       }},
      {"ReadErrorInTheImportStep", Program::kImporter, TwoFiles,
       Then(kToA, {"x", key::kF1, key::kEsc}),
       [](std::size_t k, ImporterInstall&) {
         // Key 2 is the ENTER that takes A.API, so the fault is in place before the import step
         // reads the file.
         if (k == 2) plat::InjectFault(plat::FaultPoint::ReadItem, plat::err::kDiskMedia, 2);
       }},
      {"PathOf56Bytes",
       Program::kImporter,
       [](ImporterInstall& in) {
         const std::string dir = "C:\\RAV\\DATA\\BANK2026\\APRIL\\STATEMNT\\ACCOUNT1\\DOWNLOAD\\DL";
         in.drives.MakeDir(dir);
         toudat::CreateDataFile(in.drives.MakeDir(dir) / "TOU.DAT");
         // The length is the point of this journey: 12 bytes for C:\RAV\DATA\, 9 + 6 + 9 + 9 + 9
         // for the next five parts with their backslashes, and 2 for DL make 56.
         ASSERT_EQ(dir.size(), 56u);
         in.WriteSettings(dir + "\\\r\n1\r\n");
       },
       {key::kF10, key::kEsc}},
      {"SettingsNameAMissingDrive",
       Program::kImporter,
       [](ImporterInstall& in) { in.WriteSettings("Q:\\DATA\\\r\n1\r\n"); },
       {"x"}},
      {"StartCheckRepairs",
       Program::kStartCheck,
       [](ImporterInstall& in) {
         std::filesystem::remove(in.dataFile);
         // The start check gets a data file with two leftover indexes to deal with.
         toudat::CreateDataFile(in.dataFile, {.leftoverIndexes = {"TUKIDX", "kodidx"}});
       },
       {key::kEnter, key::kEnter}},
      {"StartCheckUnexpectedError",
       Program::kStartCheck,
       [](ImporterInstall& in) { std::filesystem::remove(in.dataFile); },
       {key::kEnter}},
      {"StartCheckEngineAbsent",
       Program::kStartCheck,
       [](ImporterInstall&) { plat::isam::SetEngineResident(false); },
       {key::kEnter}},
  };
  return journeys;
}

class FreeCells : public ::testing::TestWithParam<Journey> {};

TEST_P(FreeCells, AdditionsKeepToTheFreeCells) {
  const Journey& j = GetParam();
  // Both runs use the same journey; only RAV_PLAIN differs, so a difference between the frames
  // comes from the additions.
  const std::vector<plat::ScreenModel> plain = RunJourney(j, true);
  const std::vector<plat::ScreenModel> added = RunJourney(j, false);
  const std::vector<std::string> found = Intrusions(plain, added, j.program);
  std::string report;
  // Lists at most 20 findings, since one misplaced row can give 80; the message still states the
  // full number.
  for (std::size_t i = 0; i < found.size() && i < 20; ++i) report += "\n  " + found[i];
  EXPECT_TRUE(found.empty()) << found.size() << " cells outside the free cells:" << report;
}

INSTANTIATE_TEST_SUITE_P(Journeys, FreeCells, ::testing::ValuesIn(Journeys()),
                         testsupport::CaseName{});

// The test sees what it is to see: a run whose additions do show differs
// from the plain run (else two plain runs would pass, whatever the code does).
TEST(FreeCellsSelf, TheAdditionsShow) {
  for (const char* name : {"WholeImport", "MarksCarriedToTheNextFile",
                           "EngineAbsentOnTheOpeningScreen", "StartCheckUnexpectedError"}) {
    SCOPED_TRACE(name);
    const Journey* j = nullptr;
    for (const Journey& each : Journeys()) {
      if (std::string(each.name) == name) j = &each;
    }
    // Stops here when a name in the list above matches no journey, before the pointer is used.
    ASSERT_NE(j, nullptr);
    const std::vector<plat::ScreenModel> plain = RunJourney(*j, true);
    const std::vector<plat::ScreenModel> added = RunJourney(*j, false);
    // Must be fatal: the loop below uses one index for both vectors.
    ASSERT_EQ(plain.size(), added.size());
    bool differs = false;
    // One differing frame is enough; where the difference lies is left to the other test.
    for (std::size_t f = 0; f < plain.size(); ++f)
      differs = differs || plain[f].Dump() != added[f].Dump();
    EXPECT_TRUE(differs);
  }
}

}  // namespace
