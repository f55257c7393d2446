// The file chooser on a directory of 100,000 entries with long host names
// (each seen under an 8.3 alias), each measure taken in a fresh process, as
// the user meets the chooser:
//  - the peak resident size of the whole importer, measured from outside
//    (ru_maxrss of wait4): started headless, F10, the chooser taken to B:,
//    which holds the directory, and left there; on the directory of long
//    names and on one of 100,000 8.3 names; against 16 MiB. Beside it, for
//    the record, the growth of the first screen inside a forked child;
//  - the time to its first screen, against the floor of listing the same
//    directory in-process (readdir and fstatat of every entry): warm (the
//    kernel's dentries and inodes cached, as on a second look), each run
//    taking the two in the order first screen, floor, floor, first screen and
//    setting the sum of the one against the sum of the other, so that neither
//    always comes first and a slow stretch of the machine falls on both
//    alike; and cold (dropped before each run, which needs root; left out
//    without it);
//  - opening the chosen file, against that first screen: it must not list
//    the directory again.
// Plain main(); the fixtures are made once and kept in build/dev/bench-data.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "importer/chooser.h"
#include "importer/globals.h"
#include "importer/import_step.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "tests/support/child.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100000;
constexpr int kRuns = 9;

fs::path FixtureRoot() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "chooser-100k"; }

// C:\BIG with kEntries files with long names, C:\SHORT with kEntries 8.3
// names; one in a hundred a download file.
void MakeFixture() {
  const fs::path done = FixtureRoot() / "made-2";
  if (fs::exists(done)) return;
  fs::remove_all(FixtureRoot());
  fs::create_directories(FixtureRoot() / "BIG");
  fs::create_directories(FixtureRoot() / "SHORT");
  for (int i = 0; i < kEntries; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "BIG/bank_statement_download_%06d_saved_by_browser.%s", i,
                  i % 100 == 0 ? "api" : "txt");
    int fd = open((FixtureRoot() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
    std::snprintf(name, sizeof name, "SHORT/S%07d.%s", i, i % 100 == 0 ? "API" : "TXT");
    fd = open((FixtureRoot() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
  std::ofstream(done) << "ok\n";
}

// The whole importer's peak resident size (KiB), started headless in a demo
// installation whose drive B: is `dir`, taken to B: in the chooser and left
// there when its keys run out.
long WholeImporterPeakKiB(const bench::Installation& inst, const fs::path& dir) {
  std::string drives;
  std::string rest = inst.drives;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string item = rest.substr(0, end);
    if (item.starts_with("B=")) item = "B=" + dir.string();
    drives += (drives.empty() ? "" : ";") + item;
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  auto env = inst.Environment();
  env["DOSPLAT_DRIVES"] = drives;
  env["DOSPLAT_KEYS"] = "F10 DOWN DOWN ENTER";
  env["LANG"] = "C.UTF-8";
  const fs::path log = inst.root / "run.log";
  fs::remove(log);
  const bench::Run run = bench::RunProgram({inst.Program("STMTIMP.EXE")}, env, log, inst.root);
  bench::Expect(run.status == 3, "the importer did not wait in the chooser: " + bench::TailOf(log));
  return run.peakKiB;
}

// Runs `measure` in a fresh child process and returns the number it gives
// (-1 when it gives none).
double InChild(const std::function<double()>& measure) {
  const testsupport::ChildResult child = testsupport::RunInChild([&](std::string& output) {
    const double value = measure();
    output.assign(reinterpret_cast<const char*>(&value), sizeof value);
    return 0;
  });
  double value = -1;
  if (child.output.size() == sizeof value) std::memcpy(&value, child.output.data(), sizeof value);
  return value;
}

void EnterFixture() {
  plat::SetDriveMap({{'C', FixtureRoot()}});
  stmtimp::AllocateProgramData();
  stmtimp::StartDirectory = "C:\\";
  stmtimp::BrowsePath = "C:\\BIG";
  stmtimp::ImporterState = 2;
}

// The chooser up to its first screen: the first key it asks for is ESC.
void FirstScreen() {
  plat::UseScriptedKeys({plat::key::kEsc});
  stmtimp::ChooseFile(stmtimp::SelectedEntry);
}

// The floor: every entry's name and its status, in-process.
void ListWithStatus(const fs::path& dir) {
  const long seen = bench::ListWithStatus(dir);
  if (seen < kEntries) std::fprintf(stderr, "only %ld entries\n", seen);
}

}  // namespace

int main() {
  return bench::Main("chooser_bench", [] {
    MakeFixture();

    const bench::Installation inst = bench::LayOut("chooser-whole");
    std::vector<double> wholeLong, wholeShort, peakMiB, screen, floor, screenCold, floorCold, open;
    const bool cold = bench::DropCaches();
    if (!cold) std::printf("cold runs left out: the kernel's caches cannot be dropped here\n");
    for (int run = 0; run < kRuns; ++run) {
      wholeLong.push_back(static_cast<double>(WholeImporterPeakKiB(inst, FixtureRoot() / "BIG")) /
                          1024.0);
      wholeShort.push_back(
          static_cast<double>(WholeImporterPeakKiB(inst, FixtureRoot() / "SHORT")) / 1024.0);
      if (cold) {
        bench::DropCaches();
        screenCold.push_back(InChild([] {
          EnterFixture();
          const auto start = bench::Clock::now();
          FirstScreen();
          return bench::SecondsSince(start);
        }));
        bench::DropCaches();
        floorCold.push_back(InChild([] {
          const auto start = bench::Clock::now();
          ListWithStatus(FixtureRoot() / "BIG");
          return bench::SecondsSince(start);
        }));
      }
      peakMiB.push_back(InChild([] {
        EnterFixture();
        const long before = bench::ProcStatus("self", "VmRSS:");
        FirstScreen();
        return static_cast<double>(bench::ProcStatus("self", "VmHWM:") - before) / 1024.0;
      }));
      const auto warmScreen = [] {
        return InChild([] {
          EnterFixture();
          const auto start = bench::Clock::now();
          FirstScreen();
          return bench::SecondsSince(start);
        });
      };
      const auto warmFloor = [] {
        return InChild([] {
          const auto start = bench::Clock::now();
          ListWithStatus(FixtureRoot() / "BIG");
          return bench::SecondsSince(start);
        });
      };
      const double screenFirst = warmScreen();
      const double floorFirst = warmFloor();
      const double floorSecond = warmFloor();
      const double screenSecond = warmScreen();
      screen.push_back((screenFirst + screenSecond) / 2);
      floor.push_back((floorFirst + floorSecond) / 2);
      // The first download file listed is taken; the import step opens it
      // (its review is left at once with ESC).
      open.push_back(InChild([] {
        EnterFixture();
        plat::UseScriptedKeys({plat::key::kDown, plat::key::kEnter});
        stmtimp::ChooseFile(stmtimp::SelectedEntry);
        if (stmtimp::ImporterState != 3) return -1.0;
        plat::UseScriptedKeys({plat::key::kEsc});
        const auto start = bench::Clock::now();
        stmtimp::RunImportStep(stmtimp::SelectedEntry);
        return bench::SecondsSince(start);
      }));
    }

    const double screenS = bench::Median(screen);
    const double floorS = bench::Median(floor);
    const double openS = bench::Median(open);
    std::printf(
        "%d entries, medians of %d runs, each measure in a fresh process: first screen %.1f ms, "
        "readdir + fstatat %.1f ms, opening the chosen file %.1f ms\n",
        kEntries, kRuns, screenS * 1e3, floorS * 1e3, openS * 1e3);
    bench::PrintSpread(
        "whole importer in the chooser, 100,000 long names: peak resident size (MiB)", wholeLong);
    bench::PrintSpread("whole importer in the chooser, 100,000 8.3 names: peak resident size (MiB)",
                       wholeShort);
    bench::PrintSpread("chooser, 100,000 entries: growth of the first screen in a child (MiB)",
                       peakMiB);
    bench::PrintSpread("chooser, 100,000 entries: first screen, warm / readdir + fstatat",
                       bench::Ratios(screen, floor));
    if (cold) {
      std::printf("cold, caches dropped: first screen %.1f ms, readdir + fstatat %.1f ms\n",
                  bench::Median(screenCold) * 1e3, bench::Median(floorCold) * 1e3);
      bench::PrintSpread("chooser, 100,000 entries: first screen, cold / readdir + fstatat",
                         bench::Ratios(screenCold, floorCold));
    }
    bench::PrintSpread("chooser, 100,000 entries: opening the chosen file / first screen",
                       bench::Ratios(open, screen));
  });
}
