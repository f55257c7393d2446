// The directory scan over a directory of 10,000 files with long host names
// (each seen under an 8.3 alias), against `ls -f` of the same directory run
// as a child process. Prints the ratio of the two mean times.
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

#include "importer/globals.h"
#include "importer/scan.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "tests/support/drives.h"

extern char** environ;

namespace {

constexpr int kFiles = 10000;

struct Fixture {
  testsupport::TempDrives drives{"C"};
  std::filesystem::path host;

  Fixture() {
    host = drives.MakeDir("C:\\BIG");
    for (int i = 0; i < kFiles; ++i) {
      char name[96];
      // Mostly statements saved under long names, one in a hundred a download file.
      std::snprintf(name, sizeof name, "bank_statement_download_%05d_saved_by_browser.%s", i,
                    i % 100 == 0 ? "api" : "txt");
      std::ofstream(host / name) << "x";
    }
    stmtimp::AllocateProgramData();
    plat::UseScriptedKeys({});
    plat::ChangeDirectory("C:\\BIG");
    stmtimp::BrowsePath = "C:\\BIG";
  }
};

Fixture& TheFixture() {
  static auto* fixture = new Fixture;  // deleted at the end of main, which removes the drives
  return *fixture;
}

double g_scanSeconds = 0;
double g_lsSeconds = 0;

void BM_ScanDirectory(benchmark::State& state) {
  TheFixture();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    stmtimp::ScanDirectory();
    benchmark::DoNotOptimize(stmtimp::DirectoryList.data());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  g_scanSeconds = took.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanDirectory)->Unit(benchmark::kMillisecond);

void BM_LsF(benchmark::State& state) {
  const std::string dir = TheFixture().host.string();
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
  g_lsSeconds = took.count() / static_cast<double>(state.iterations());
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_scanSeconds > 0 && g_lsSeconds > 0) {
    std::printf("scan of %d files: %.3f ms, ls -f: %.3f ms, ratio scan / ls -f: %.2f\n", kFiles,
                g_scanSeconds * 1e3, g_lsSeconds * 1e3, g_scanSeconds / g_lsSeconds);
  }
  delete &TheFixture();
  return 0;
}
