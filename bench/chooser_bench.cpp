// The file chooser on a directory of 100,000 entries with long host names
// (each seen under an 8.3 alias), each measure taken in a fresh process, as
// the user meets the chooser:
//  - the peak memory of its first screen (it keeps what it shows, not the
//    whole directory), against 16 MiB;
//  - the time to its first screen, against the floor of listing the same
//    directory in-process (readdir and fstatat of every entry);
//  - opening the chosen file, against that first screen: it must not list
//    the directory again.
// Plain main(); the fixture is made once and kept in build/dev/bench-data.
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
constexpr int kRuns = 5;

fs::path FixtureRoot() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "chooser-100k"; }

// C:\BIG with kEntries files, one in a hundred a download file.
void MakeFixture() {
  const fs::path dir = FixtureRoot() / "BIG";
  const fs::path done = FixtureRoot() / "made";
  if (fs::exists(done)) return;
  fs::remove_all(FixtureRoot());
  fs::create_directories(dir);
  for (int i = 0; i < kEntries; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "bank_statement_download_%06d_saved_by_browser.%s", i,
                  i % 100 == 0 ? "api" : "txt");
    const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
  std::ofstream(done) << "ok\n";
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

    std::vector<double> peakMiB, screen, floor, open;
    for (int run = 0; run < kRuns; ++run) {
      peakMiB.push_back(InChild([] {
        EnterFixture();
        const long before = bench::ProcStatus("self", "VmRSS:");
        FirstScreen();
        return static_cast<double>(bench::ProcStatus("self", "VmHWM:") - before) / 1024.0;
      }));
      screen.push_back(InChild([] {
        EnterFixture();
        const auto start = bench::Clock::now();
        FirstScreen();
        return bench::SecondsSince(start);
      }));
      floor.push_back(InChild([] {
        const auto start = bench::Clock::now();
        ListWithStatus(FixtureRoot() / "BIG");
        return bench::SecondsSince(start);
      }));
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
        "%d entries, medians of %d fresh processes: first screen %.1f ms, "
        "readdir + fstatat %.1f ms, opening the chosen file %.1f ms\n",
        kEntries, kRuns, screenS * 1e3, floorS * 1e3, openS * 1e3);
    bench::PrintRatio("chooser, 100,000 entries: peak memory of the first screen (MiB)",
                      bench::Median(peakMiB));
    bench::PrintRatio("chooser, 100,000 entries: first screen, cold / readdir + fstatat",
                      screenS / floorS);
    bench::PrintRatio("chooser, 100,000 entries: opening the chosen file / first screen",
                      openS / screenS);
  });
}
