// The directory scan (the chooser's list of a directory) over 10,000 files
// with long host names (each seen under an 8.3 alias), and over 10,000 files
// with 8.3 names, against its floor: the same directory read in this process
// with readdir() and an fstatat() of every entry (a scan that shows sizes
// and dates must read every inode).
//
// Warm: the directory's entries and inodes in the kernel's caches, as on a
// second look. Cold: as on the first look after a while, the kernel's
// dentries and inodes dropped before every run (writing 2 to
// /proc/sys/vm/drop_caches; this needs root, and without it the cold
// results are left out). The runs of the two alternate, kRuns times each,
// and each result is the median: the machine is shared.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "importer/globals.h"
#include "importer/scan.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "tests/support/drives.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
constexpr int kRuns = 7;

struct Kind {
  const char* name;
  const char* dos;
  fs::path host;
};

double ScanOnce(const Kind& k) {
  plat::ChangeDirectory(k.dos);
  stmtimp::BrowsePath = k.dos;
  const auto start = bench::Clock::now();
  stmtimp::ScanDirectory();
  return bench::SecondsSince(start);
}

double FloorOnce(const Kind& k) {
  const auto start = bench::Clock::now();
  const long seen = bench::ListWithStatus(k.host);
  const double took = bench::SecondsSince(start);
  bench::Expect(seen >= kFiles, "the floor did not see every file");
  return took;
}

}  // namespace

int main() {
  return bench::Main("scan_bench", [] {
    testsupport::TempDrives drives{"C"};
    Kind kinds[] = {{"long names", "C:\\LONG", drives.MakeDir("C:\\LONG")},
                    {"8.3 names", "C:\\SHORT", drives.MakeDir("C:\\SHORT")}};
    for (int i = 0; i < kFiles; ++i) {
      // Mostly statements saved under long names, one in a hundred a download file.
      const char* ext = i % 100 == 0 ? "api" : "txt";
      char name[96];
      std::snprintf(name, sizeof name, "bank_statement_download_%05d_saved_by_browser.%s", i, ext);
      std::ofstream(kinds[0].host / name) << "x";
      std::snprintf(name, sizeof name, "S%05d.%s", i, ext);
      std::ofstream(kinds[1].host / name) << "x";
    }
    stmtimp::AllocateProgramData();
    plat::UseScriptedKeys({});
    const bool cold = bench::DropCaches();
    if (!cold) std::printf("cold runs left out: the kernel's caches cannot be dropped here\n");
    for (const Kind& k : kinds) {
      for (const bool dropped : {false, true}) {
        if (dropped && !cold) continue;
        std::vector<double> scan, floor;
        ScanOnce(k);
        FloorOnce(k);
        for (int i = 0; i < kRuns; ++i) {
          if (dropped) bench::DropCaches();
          scan.push_back(ScanOnce(k));
          if (dropped) bench::DropCaches();
          floor.push_back(FloorOnce(k));
        }
        const double a = bench::Median(scan), b = bench::Median(floor);
        const std::string what =
            std::to_string(kFiles) + " files, " + k.name + (dropped ? ", cold" : ", warm");
        std::printf("%s: scan %.1f ms, readdir + fstatat %.1f ms, medians of %d\n", what.c_str(),
                    a * 1e3, b * 1e3, kRuns);
        bench::PrintSpread(what + ": scan / readdir + fstatat", bench::Ratios(scan, floor));
      }
    }
  });
}
