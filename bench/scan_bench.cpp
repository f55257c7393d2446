// The directory scan over a directory of 10,000 files with long host names
// (each seen under an 8.3 alias), against `ls -f` of the same directory run
// as a child process. Prints the ratio of the two mean times. The same for
// 10,000 files with 8.3 names, which need no alias, for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "importer/globals.h"
#include "importer/scan.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "tests/support/drives.h"

extern char** environ;

namespace {

constexpr int kFiles = 10000;

enum Names { kLong = 0, kShort = 1 };
const char* const kDirectory[] = {"C:\\LONG", "C:\\SHORT"};

struct Fixture {
  testsupport::TempDrives drives{"C"};
  std::filesystem::path host[2];

  Fixture() {
    host[kLong] = drives.MakeDir(kDirectory[kLong]);
    host[kShort] = drives.MakeDir(kDirectory[kShort]);
    for (int i = 0; i < kFiles; ++i) {
      // Mostly statements saved under long names, one in a hundred a download file.
      const char* ext = i % 100 == 0 ? "api" : "txt";
      char name[96];
      std::snprintf(name, sizeof name, "bank_statement_download_%05d_saved_by_browser.%s", i, ext);
      std::ofstream(host[kLong] / name) << "x";
      std::snprintf(name, sizeof name, "S%05d.%s", i, ext);
      std::ofstream(host[kShort] / name) << "x";
    }
    stmtimp::AllocateProgramData();
    plat::UseScriptedKeys({});
  }
};

Fixture& TheFixture() {
  static auto* fixture = new Fixture;  // deleted at the end of main, which removes the drives
  return *fixture;
}

double g_scanSeconds[2] = {};
double g_lsSeconds[2] = {};

void BM_ScanDirectory(benchmark::State& state) {
  TheFixture();
  const auto names = static_cast<std::size_t>(state.range(0));
  plat::ChangeDirectory(kDirectory[names]);
  stmtimp::BrowsePath = kDirectory[names];
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    stmtimp::ScanDirectory();
    benchmark::DoNotOptimize(stmtimp::DirectoryList.data());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  g_scanSeconds[names] = took.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanDirectory)->Arg(kLong)->Arg(kShort)->Unit(benchmark::kMillisecond);

void BM_LsF(benchmark::State& state) {
  const auto names = static_cast<std::size_t>(state.range(0));
  const std::string dir = TheFixture().host[names].string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char ls[] = "ls";
  char f[] = "-f";
  std::string dirArg = dir;
  char* argv[] = {ls, f, dirArg.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("ls could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  g_lsSeconds[names] = took.count() / static_cast<double>(state.iterations());
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_LsF)->Arg(kLong)->Arg(kShort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunBenchmarks(argc, argv)) return 1;
  for (int names : {kLong, kShort}) {
    if (g_scanSeconds[names] > 0 && g_lsSeconds[names] > 0) {
      std::printf("%d files, %s names: scan %.3f ms, ls -f %.3f ms, ratio scan / ls -f: %.2f\n",
                  kFiles, names == kLong ? "long" : "8.3", g_scanSeconds[names] * 1e3,
                  g_lsSeconds[names] * 1e3, g_scanSeconds[names] / g_lsSeconds[names]);
    }
  }
  delete &TheFixture();
  return 0;
}
