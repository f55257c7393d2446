// Crash safety of the import: the importer is killed with SIGKILL at random
// moments while it writes an 800-row import. Every time the data file must
// pass SQLite's integrity check, hold either none or all of the new rows, and
// take the next import as if nothing had happened.
//
// RAV_CRASH_TRIALS sets the number of trials (default 60); the build target
// crash-trials-long runs many more. RAV_CRASH_SEED repeats a run's moments.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "tests/support/e2e_process.h"
#include "tests/support/importstep_lines.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::BuiltProgram;

constexpr int kRows = 800;

int TrialCount() {
  const char* text = std::getenv("RAV_CRASH_TRIALS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

// An installation of its own: C:\RAV with the importer, the stand-in main
// program and RAV.DER; the data file in C:\RAV\DATA with three rows; the
// download A:\BIG.API of 800 detail lines. B: is there so that the chooser's
// drive probe reaches C:.
class CrashTrials : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("rav-crash-" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* d : {"A", "B", "C/RAV/DATA"}) fs::create_directories(root_ / d);
    const fs::path rav = root_ / "C" / "RAV";
    testsupport::InstallProgram(BuiltProgram("importer/stmtimp"), rav / "STMTIMP.EXE");
    testsupport::InstallProgram(BuiltProgram("tools/ravmain"), rav / "RAV.EXE");
    std::ofstream(rav / "RAV.DER", std::ios::binary) << "C:\\RAV\\DATA\\\r\n1\r\n";
    std::ofstream(root_ / "A" / "BIG.API", std::ios::binary)
        << testsupport::NumberedDownloadFile(kRows);
    pristine_ = testsupport::MakeDataFile(
        root_, {toudat::MakeRow(1, 4, 1, "繰越", 50000, 0, "経済出納簿", 3, "101", "普通貯金"),
                toudat::MakeRow(2, 4, 2, "肥料", 0, 12000), testsupport::OtherBookRow(3, 4, 3)});
    data_ = rav / "DATA" / "TOU.DAT";
    journal_ = rav / "DATA" / "TOU.DAT-journal";
  }
  void TearDown() override { fs::remove_all(root_); }

  void FreshDataFile() {
    fs::remove(journal_);
    fs::copy_file(pristine_, data_, fs::copy_options::overwrite_existing);
  }

  // The importer, started as from a shell in C:\RAV: opening screen, chooser
  // (to A:, the first entry), every line marked, F10, Y, and the key after the
  // completion message; then it chains to the main program, which finds the
  // keys used up.
  pid_t StartImport() const {
    const std::string keys = "F10 DOWN ENTER ENTER \"" + std::string(kRows, ' ') + "\" F10 y ENTER";
    return testsupport::StartProcess(
        {(root_ / "C" / "RAV" / "STMTIMP.EXE").string()},
        {{"DOSPLAT_DRIVES", "A=" + (root_ / "A").string() + ";B=" + (root_ / "B").string() +
                                ";C=" + (root_ / "C").string()},
         {"DOSPLAT_START", "C:\\RAV"},
         {"DOSPLAT_KEYS", keys},
         {"DOSPLAT_STATE", ""},
         {"DOSPLAT_DUMP", ""}});
  }

  // The rows as `toudat list` prints them, and the verdict of `toudat check`,
  // through the data-file tool's own library in this process: the same code
  // as the tool's commands, without a process of its own for each look.
  // Like the importer's next open, both roll back what a killed import left
  // in a hot journal.
  std::string Listing() const { return toudat::FormatRows(toudat::ReadRows(data_), false); }

  bool CheckPasses() const {
    const toudat::CheckResult r = toudat::CheckDataFile(data_);
    std::string found;
    for (const std::string& p : r.problems) found += "problem: " + p + "\n";
    for (const std::string& n : r.notes) found += "note: " + n + "\n";
    EXPECT_EQ(found, "") << "toudat check finds something";
    return found.empty();
  }

  fs::path root_, pristine_, data_, journal_;
};

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Polls until the child has ended (reaping it) or `until` holds; returns the
// child's status when it ended, else -1.
template <class Pred>
int PollChild(pid_t pid, Pred until) {
  for (;;) {
    if (until()) return -1;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

TEST_F(CrashTrials, KilledWhileWritingLeavesNoneOrAllRows) {
  // Calibration: an undisturbed import, timed, with the span in which the
  // rollback journal exists (from the first row inserted to the commit).
  FreshDataFile();
  const std::string none = Listing();
  const auto start = Clock::now();
  const pid_t pid = StartImport();
  Clock::time_point journalSeen{}, journalGone{};
  bool seen = false;
  int status = PollChild(pid, [&] {
    const bool now = Exists(journal_);
    if (now && !seen) journalSeen = Clock::now();
    if (!now && seen && journalGone == Clock::time_point{}) journalGone = Clock::now();
    seen = seen || now;
    return false;
  });
  const auto whole = Clock::now() - start;
  ASSERT_EQ(status, 3) << "the import runs to the main program, which finds the keys used up";
  const std::string all = Listing();
  ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 3 + kRows);
  if (journalGone == Clock::time_point{}) journalGone = Clock::now();
  const auto window = seen ? journalGone - journalSeen : std::chrono::milliseconds(1);

  const char* seedText = std::getenv("RAV_CRASH_SEED");
  const unsigned seed = seedText != nullptr
                            ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                            : std::random_device{}();
  std::mt19937 rng(seed);
  const int trials = TrialCount();
  int midWrite = 0, keptAll = 0, keptNone = 0;
  // While no kill has landed in the write, a trial aimed at it that did not
  // (on a machine whose cores are all busy the import can be through its
  // commit before this process is scheduled again) is made once more, as a
  // trial of its own, up to half as many times as there are trials.
  int again = 0;
  const int mostAgain = std::max(2, trials / 2);
  for (int trial = 1; trial <= trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial) + ", RAV_CRASH_SEED=" + std::to_string(seed));
    FreshDataFile();
    const pid_t victim = StartImport();
    bool ended = false;  // and reaped: the import was done before the journal was seen
    const bool aimed = trial % 4 != 0;
    if (!aimed) {
      // Any moment of the run.
      std::uniform_int_distribution<long> delay(
          0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    } else {
      // A moment of the write: once the journal is there, up to a little
      // beyond the calibrated span.
      ended = PollChild(victim, [&] { return Exists(journal_); }) != -1;
      std::uniform_int_distribution<long> delay(
          0, std::chrono::duration_cast<std::chrono::microseconds>(window).count() * 13 / 10);
      if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    }
    if (!ended) {
      kill(victim, SIGKILL);
      testsupport::WaitProcess(victim);
    }
    std::error_code ec;
    const bool inWrite = Exists(journal_) && fs::file_size(journal_, ec) > 0;
    if (inWrite) ++midWrite;

    ASSERT_TRUE(CheckPasses());
    const std::string after = Listing();
    ASSERT_TRUE(after == none || after == all) << "neither none nor all of the rows:\n"
                                               << after.substr(0, 2000);
    (after == all ? keptAll : keptNone)++;

    // The next run imports as usual, on from what the killed one left.
    ASSERT_EQ(testsupport::WaitProcess(StartImport()), 3);
    ASSERT_TRUE(CheckPasses());
    const std::string next = Listing();
    if (after == none) {
      ASSERT_EQ(next, all);
    } else {
      ASSERT_EQ(std::count(next.begin(), next.end(), '\n'), 1 + 3 + 2 * kRows);
    }
    if (aimed && !inWrite && midWrite == 0 && again < mostAgain) {
      ++again;
      --trial;
    }
  }
  std::printf(
      "%d trials and %d made again (seed %u): %d killed mid-write, %d kept all rows, %d kept "
      "none\n",
      trials, again, seed, midWrite, keptAll, keptNone);
  RecordProperty("trials", trials);
  RecordProperty("killed_mid_write", midWrite);
  // Most trials aim at the write; unless they reach it, nothing was proved.
  EXPECT_GT(midWrite, 0);
}

}  // namespace
