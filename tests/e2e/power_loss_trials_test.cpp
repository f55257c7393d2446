// Durability through a power cut: an 800-row import (twice in a row) and
// STARTCHK dropping nine leftover indexes run on the power-loss simulator,
// which cuts the power at every sync point and at random operations between
// them. Each time the file, reopened through the store, must pass SQLite's
// integrity check and hold exactly what the commits that returned wrote (none
// of a commit that had not returned), and the next import must number on
// without a gap.
//
// RAV_POWER_TRIALS sets the trials of each scenario (default 120; at least
// one per sync point); the build target power-trials-long runs many more.
// RAV_POWER_SEED repeats a run's cuts and what each cut kept.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/writer.h"
#include "platform/console/console.h"
#include "platform/dos/chain.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "startcheck/startcheck.h"
#include "tests/support/drives.h"
#include "tests/support/importstep_lines.h"
#include "tests/support/power_loss_vfs.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DiskOp;
using testsupport::PowerLoss;
using testsupport::PowerLossVfs;

constexpr int kRows = 800;

int TrialCount() {
  const char* text = std::getenv("RAV_POWER_TRIALS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 120;
}

unsigned Seed() {
  const char* text = std::getenv("RAV_POWER_SEED");
  return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                         : std::random_device{}();
}

// `count` statement lines, every one marked for the import.
stmtimp::StatementList Lines(int count) {
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  for (int k = 1; k <= count; ++k) {
    list[static_cast<std::size_t>(k)] =
        testsupport::StatementLineOf(k, k % 12 + 1, k % 28 + 1, "ﾃｽﾄ" + std::to_string(k),
                                     k % 3 ? k * 1000000 : 0, k % 3 ? 0 : k * 1000000);
    stmtimp::SelectionMarks[static_cast<std::size_t>(k)] = -1;
  }
  return list;
}

// The cut points of a run of `ops`: just before and just after every sync and
// delete, and after the last operation.
std::vector<std::size_t> SyncPoints(const std::vector<DiskOp>& ops) {
  std::set<std::size_t> points{ops.size()};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == DiskOp::Kind::Sync || ops[i].kind == DiskOp::Kind::Delete) {
      points.insert(i);
      points.insert(i + 1);
    }
  }
  return {points.begin(), points.end()};
}

std::string Text(const PowerLoss& l) {
  return "unsynced at the cut: " + std::to_string(l.writesKept) + " writes kept, " +
         std::to_string(l.writesTorn) + " torn, " + std::to_string(l.writesDropped) + " dropped; " +
         std::to_string(l.truncatesDropped) + " truncates dropped, " +
         std::to_string(l.deletesUndone) + " deletes undone, " + std::to_string(l.newFilesLost) +
         " new files lost";
}

// The outcomes of a series of trials, printed at its end.
struct Tally {
  std::vector<int> committed;  // trials by how many commits had returned
  PowerLoss loss;
  void Add(int commits, const PowerLoss& l) {
    if (committed.size() <= static_cast<std::size_t>(commits)) committed.resize(commits + 1);
    ++committed[static_cast<std::size_t>(commits)];
    loss.writesKept += l.writesKept;
    loss.writesTorn += l.writesTorn;
    loss.writesDropped += l.writesDropped;
    loss.truncatesDropped += l.truncatesDropped;
    loss.deletesUndone += l.deletesUndone;
    loss.newFilesLost += l.newFilesLost;
  }
  void Print(const char* what, int trials, std::size_t syncPoints, unsigned seed) const {
    std::printf("%s: %d power cuts (seed %u), %zu at sync points, the rest at random;\n", what,
                trials, seed, syncPoints);
    std::printf("  trials by commits returned:");
    for (std::size_t n = 0; n < committed.size(); ++n) std::printf(" %zu: %d", n, committed[n]);
    std::printf("\n  %s\n", Text(loss).c_str());
  }
};

class PowerLossTrials : public ::testing::Test {
 protected:
  void SetUp() override {
    stmtimp::AllocateProgramData();
    rav::HandOver() = rav::HandOverBlock{};
    rav::HandOver().DataDirectory = "C:\\DATA\\";
    rav::HandOver().FiscalYear = 7;
    rav::HandOver().ReturnCode = 1;
    dataDir_ = drives_.MakeDir("C:\\DATA");
    data_ = dataDir_ / "TOU.DAT";
    record_ = dataDir_ / "TORIKOMI.DAT";
    PowerLossVfs::Get();
  }
  void TearDown() override {
    PowerLossVfs::Get().Unwatch();
    plat::isam::CloseAllTables();
  }

  // A data file outside the watched directory, copied in for every trial.
  void MakePristine(const std::vector<rav::CashBookRow>& rows,
                    const toudat::CreateOptions& options = {}) {
    const fs::path dir = drives_.MakeDir("C:\\PRISTINE");
    pristine_ = testsupport::MakeDataFile(dir, rows, options);
  }
  // TOU.DAT as the pristine copy, and the record file beside it as the
  // pristine record (none when there is none); no journal of either.
  void FreshDataFile() const {
    for (const fs::directory_entry& e : fs::directory_iterator(dataDir_)) fs::remove(e.path());
    fs::copy_file(pristine_, data_, fs::copy_options::overwrite_existing);
    if (!pristineRecord_.empty()) fs::copy_file(pristineRecord_, record_);
  }

  // An undisturbed `run` from the pristine file: what it returns, with the
  // operations it made kept for the trials.
  template <class Run>
  int Calibrate(Run run) {
    FreshDataFile();
    PowerLossVfs& disk = PowerLossVfs::Get();
    disk.Watch(dataDir_);
    const int done = run();
    disk.Unwatch();
    ops_ = disk.Ops();
    return done;
  }

  // The trials of `run` (which returns how many of its commits returned):
  // from the pristine file, the power cut before one of the calibrated
  // operations, first at each sync point, then at random; then `check(done,
  // loss, rows)` looks at the file, whose rows are read once for the check
  // and for what follows it. Prints the tally as `what`.
  template <class Run, class Check>
  void RunTrials(const char* what, Run run, Check check) {
    const std::vector<std::size_t> points = SyncPoints(ops_);
    const unsigned seed = Seed();
    std::mt19937 rng(seed);
    const int trials = std::max<int>(TrialCount(), static_cast<int>(points.size()));
    PowerLossVfs& disk = PowerLossVfs::Get();
    Tally tally;
    for (int trial = 0; trial < trials; ++trial) {
      const std::size_t cut = static_cast<std::size_t>(trial) < points.size()
                                  ? points[static_cast<std::size_t>(trial)]
                                  : std::uniform_int_distribution<std::size_t>(0, ops_.size())(rng);
      SCOPED_TRACE("trial " + std::to_string(trial) + ": power cut before operation " +
                   std::to_string(cut) + " of " + std::to_string(ops_.size()) +
                   ", RAV_POWER_SEED=" + std::to_string(seed));
      FreshDataFile();
      disk.Watch(dataDir_);
      disk.CutPowerBefore(cut);
      const int done = run();
      plat::isam::CloseAllTables();
      if (cut >= ops_.size()) {
        ASSERT_EQ(disk.Ops().size(), ops_.size()) << "the run is not repeatable";
      }
      const PowerLoss loss = disk.LosePower(rng);
      tally.Add(done, loss);
      const std::vector<rav::CashBookRow> rows = toudat::ReadRows(data_);
      check(done, loss, rows);
      if (HasFatalFailure()) return;
      ExpectSoundAndNumbersOn(rows);
      if (HasFatalFailure()) return;
    }
    tally.Print(what, trials, points.size(), seed);
    RecordProperty("trials", trials);
  }

  // The file as the store sees it: sound, and an import numbers on from its
  // last row without a gap. `before`: its rows, as read after the cut.
  void ExpectSoundAndNumbersOn(const std::vector<rav::CashBookRow>& before) {
    ASSERT_TRUE(toudat::IntegrityOk(data_));
    std::int16_t last = 0;
    for (const rav::CashBookRow& r : before) last = std::max(last, r.NO);
    stmtimp::WriteCashBookRows(Lines(3));
    const std::vector<rav::CashBookRow> after = toudat::ReadRows(data_);
    ASSERT_EQ(after.size(), before.size() + 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[before.size() + i].NO, last + 1 + i);
  }

  // The pristine data file's record of imports, made as it is now.
  void KeepPristineRecord() {
    pristineRecord_ = pristine_.parent_path() / "TORIKOMI.DAT";
    fs::copy_file(dataDir_ / "TORIKOMI.DAT", pristineRecord_, fs::copy_options::overwrite_existing);
  }

  testsupport::TempDrives drives_{"C"};
  fs::path dataDir_, data_, pristine_, pristineRecord_;
  fs::path record_;
  std::vector<DiskOp> ops_;  // of the calibration run
};

TEST_F(PowerLossTrials, ImportKeepsEveryCommitThatReturnedAndNoneThatDidNot) {
  MakePristine({toudat::MakeRow(1, 4, 1, "繰越", 50000, 0, "経済出納簿", 3, "101", "普通貯金"),
                toudat::MakeRow(2, 4, 2, "肥料", 0, 12000), testsupport::OtherBookRow(3, 4, 3)});
  const stmtimp::StatementList lines = Lines(kRows);
  // Two imports in a row; how many returned.
  auto imports = [&] {
    int commits = 0;
    try {
      for (; commits < 2; ++commits) stmtimp::WriteCashBookRows(lines);
    } catch (const plat::DosError&) {
    }
    return commits;
  };

  ASSERT_EQ(Calibrate(imports), 2);
  const std::vector<rav::CashBookRow> all = toudat::ReadRows(data_);
  ASSERT_EQ(all.size(), 3u + 2 * kRows);

  RunTrials("800-row imports", imports,
            [&](int commits, const PowerLoss& loss, const std::vector<rav::CashBookRow>& rows) {
              ASSERT_EQ(rows.size(), 3u + static_cast<std::size_t>(commits) * kRows)
                  << "the rows of " << commits << " returned commits, no more and no fewer; "
                  << Text(loss);
              ASSERT_TRUE(std::equal(rows.begin(), rows.end(), all.begin(),
                                     [](const rav::CashBookRow& x, const rav::CashBookRow& y) {
                                       return rav::ToRecord(x) == rav::ToRecord(y);
                                     }));
            });
}

// The rows of an import and its record are one commit across two files,
// TOU.DAT and the record file beside it (made by the first import): at a cut
// anywhere in it both are changed or neither.
TEST_F(PowerLossTrials, AnImportAndItsRecordLandTogether) {
  MakePristine({toudat::MakeRow(1, 4, 1, "繰越", 50000, 0)});
  const stmtimp::StatementList lines = Lines(kRows);
  const stmtimp::DownloadFacts source = stmtimp::FactsOf("A:\\JA.API", "the file");
  auto imports = [&] {
    int commits = 0;
    try {
      // The second import was seen on its review: it is written again.
      for (; commits < 2; ++commits) stmtimp::WriteCashBookRows(lines, &source, commits);
    } catch (const plat::DosError&) {
    }
    return commits;
  };
  ASSERT_EQ(Calibrate(imports), 2);
  ASSERT_EQ(toudat::ListImports(data_).size(), 2u);
  // The commit went through a super-journal: SQLite made one, and synced it.
  EXPECT_TRUE(std::ranges::any_of(ops_, [](const DiskOp& op) {
    return op.kind == DiskOp::Kind::Sync && op.file.starts_with("TOU.DAT-mj");
  }));

  RunTrials("800-row imports with their record", imports,
            [&](int commits, const PowerLoss& loss, const std::vector<rav::CashBookRow>& rows) {
              ASSERT_EQ(rows.size(), 1u + static_cast<std::size_t>(commits) * kRows) << Text(loss);
              const std::vector<rav::ImportEntry> recorded = toudat::ListImports(data_);
              ASSERT_EQ(recorded.size(), static_cast<std::size_t>(commits))
                  << "the record of " << commits << " returned imports; " << Text(loss);
              for (std::size_t k = 0; k < recorded.size(); ++k) {
                EXPECT_EQ(recorded[k].firstNo, 2 + static_cast<int>(k) * kRows);
                EXPECT_EQ(recorded[k].rows.size(), static_cast<std::size_t>(kRows));
                EXPECT_EQ(recorded[k].fault, "");
              }
              if (fs::exists(record_)) {
                ASSERT_TRUE(toudat::IntegrityOk(record_));
              }
            });
}

// An undo deletes the rows in TOU.DAT and marks the import undone in the
// record file, in one commit: at a cut both or neither.
TEST_F(PowerLossTrials, AnUndoAndItsMarkLandTogether) {
  MakePristine({toudat::MakeRow(1, 4, 1, "繰越", 50000, 0)});
  FreshDataFile();
  const stmtimp::DownloadFacts source = stmtimp::FactsOf("A:\\JA.API", "the file");
  stmtimp::WriteCashBookRows(Lines(kRows), &source);
  fs::copy_file(data_, pristine_, fs::copy_options::overwrite_existing);
  KeepPristineRecord();
  auto undo = [&] {
    try {
      return toudat::UndoImport(data_, std::nullopt).status == rav::UndoStatus::Undone ? 1 : 0;
    } catch (const plat::DosError&) {
      return 0;
    }
  };
  ASSERT_EQ(Calibrate(undo), 1);

  RunTrials("undo of an 800-row import", undo,
            [&](int undone, const PowerLoss& loss, const std::vector<rav::CashBookRow>& read) {
              const std::size_t rows = read.size();
              const std::vector<rav::ImportEntry> recorded = toudat::ListImports(data_);
              ASSERT_EQ(recorded.size(), 1u);
              // A cut after the last sync may have landed the commit unreported.
              const bool marked = !recorded[0].undone.empty();
              ASSERT_EQ(rows, marked ? 1u : 1u + kRows) << "rows and mark disagree; " << Text(loss);
              if (undone == 1) {
                ASSERT_TRUE(marked) << Text(loss);
              }
            });
}

// The move of the previous version's table of imports out of TOU.DAT into
// the record file is one commit across both: the imports are in one file
// or in the other, never in both or in neither.
TEST_F(PowerLossTrials, TheOldTableMovesWholeOrNotAtAll) {
  MakePristine({toudat::MakeRow(1, 4, 1, "繰越", 50000, 0)});
  FreshDataFile();
  const stmtimp::DownloadFacts source = stmtimp::FactsOf("A:\\JA.API", "the file");
  stmtimp::WriteCashBookRows(Lines(kRows), &source);
  stmtimp::WriteCashBookRows(Lines(kRows), &source, 1);
  {
    // As the previous version kept it: inside TOU.DAT, no record file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(data_.c_str(), &db), SQLITE_OK);
    const std::string copy = "ATTACH '" + record_.string() +
                             "' AS r; CREATE TABLE TORIKOMI AS SELECT * FROM r.TORIKOMI;";
    ASSERT_EQ(sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  fs::copy_file(data_, pristine_, fs::copy_options::overwrite_existing);
  auto move = [&] {
    try {
      return toudat::MoveOldImportTable(data_) == 2 ? 1 : 0;
    } catch (const plat::DosError&) {
      return 0;
    }
  };
  ASSERT_EQ(Calibrate(move), 1);
  ASSERT_FALSE(toudat::HoldsOldImportTable(data_));

  RunTrials("the move of the old table of imports", move,
            [&](int moved, const PowerLoss& loss, const std::vector<rav::CashBookRow>&) {
              const bool inDataFile = toudat::HoldsOldImportTable(data_);
              const std::size_t inRecord = toudat::ListImports(data_).size();
              ASSERT_EQ(inRecord, inDataFile ? 0u : 2u)
                  << "the imports in both files or in neither; " << Text(loss);
              if (moved == 1) {
                ASSERT_FALSE(inDataFile) << Text(loss);
              }
            });
}

TEST_F(PowerLossTrials, StartCheckKeepsEveryDropThatWasReported) {
  std::vector<rav::CashBookRow> rows;
  for (int no = 1; no <= kRows; ++no) {
    rows.push_back(toudat::MakeRow(no, no % 12 + 1, no % 28 + 1, "行" + std::to_string(no), no, 0,
                                   "経済出納簿", no % 7, std::to_string(no % 900), "科目"));
  }
  toudat::CreateOptions options;
  for (const auto name : rav::kLeftoverIndexes) options.leftoverIndexes.emplace_back(name);
  MakePristine(rows, options);
  // STARTCHK as started by the main program, a key for each report; how many
  // drops it reported while the power was on.
  PowerLossVfs& disk = PowerLossVfs::Get();
  auto startCheck = [&] {
    int reported = 0;
    const plat::HookHandle watch =
        plat::UseScriptedKeys(std::vector<std::string>(12, " "), [&](const plat::ScreenModel&) {
          if (!disk.PowerIsCut()) ++reported;
        });
    const plat::HookHandle intercept = plat::InterceptChain([](const std::string&) {});
    try {
      startchk::RunStartCheck();
    } catch (const plat::ChainIntercepted&) {
    } catch (const plat::ScriptExhausted&) {
    } catch (const startchk::LaunchFailed&) {
    }
    return reported;
  };
  const std::set<std::string> kept = {std::string(rav::kNoIndex), std::string(rav::kGenIndex)};

  ASSERT_EQ(Calibrate(startCheck), 9);
  {
    const std::vector<std::string> names = toudat::IndexNames(data_);
    ASSERT_EQ(std::set<std::string>(names.begin(), names.end()), kept);
  }

  RunTrials("STARTCHK dropping nine indexes", startCheck,
            [&](int reported, const PowerLoss& loss, const std::vector<rav::CashBookRow>& read) {
              std::set<std::string> expected = kept;
              for (std::size_t k = static_cast<std::size_t>(reported);
                   k < rav::kLeftoverIndexes.size(); ++k) {
                expected.emplace(rav::kLeftoverIndexes[k]);
              }
              const std::vector<std::string> names = toudat::IndexNames(data_);
              ASSERT_EQ(std::set<std::string>(names.begin(), names.end()), expected)
                  << reported << " drops reported; " << Text(loss);
              ASSERT_EQ(read.size(), rows.size());
            });
}

}  // namespace
