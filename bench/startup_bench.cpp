// From the start of the importer to its first drawn screen (the opening
// screen, whole, on a pseudo-terminal), against the sqlite3 shell started on
// the same data file: to its first prompt on a pseudo-terminal, and for a
// one-row query (the latest economic cash-book row, which the opening screen
// shows) run to its end. Each is the median of kRuns starts, on the demo's
// data file of nine rows and on one of 1,000,000 rows.
#include <fcntl.h>
#include <spawn.h>

#include <iostream>

#include "bench/bench_support.h"
#include "shared/cashbook.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;
// A screen is taken as drawn when the program has written nothing more for
// this long; its time is that of its last byte.
constexpr int kQuietMs = 200;

double ToFirstScreen(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const std::string& shows) {
  bench::PtyProgram p(argv, env);
  const std::string out = p.ReadUntilQuiet(kQuietMs);
  bench::Expect(out.find(shows) != std::string::npos, argv[0] + " did not show " + shows);
  return p.LastByteSeconds();
}

double QueryRun(const bench::Installation& inst) {
  const std::string file = inst.DataFile().string();
  const std::string query =
      "SELECT * FROM GENKIN WHERE GAM = x'8C6F8DCF8F6F945B95EB' "
      "ORDER BY TUK DESC, HIN DESC, NO DESC LIMIT 1";
  std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>(file.c_str()),
                             const_cast<char*>(query.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = bench::Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  const double took = bench::SecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  bench::Expect(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0,
                "the sqlite3 shell's query failed");
  return took;
}

}  // namespace

// The demo's data file replaced by one of 1,000,000 rows of mixed books in
// date order (made once, kept in the build directory).
void UseMillionRows(const bench::Installation& inst) {
  const fs::path kept = fs::path(RAV_BUILD_DIR) / "bench-data" / "startup-rows" / "TOU.DAT";
  if (!fs::exists(kept.parent_path() / "ready")) {
    fs::remove_all(kept.parent_path());
    fs::create_directories(kept.parent_path());
    std::cerr << "making " << kept << " (once)\n";
    toudat::CreateDataFile(kept);
    const char* books[] = {"経済出納簿", "現金出納簿", "農協口座"};
    std::vector<rav::CashBookRow> batch;
    for (int i = 0; i < 1'000'000; ++i) {
      const int day = i / 11;
      batch.push_back(toudat::MakeRow(1 + i % 30000, 1 + (day / 28) % 12, 1 + day % 28, "entry", 0,
                                      1000 + i % 700, books[i % 3]));
      if (batch.size() >= 100'000) {
        toudat::AppendRows(kept, batch);
        batch.clear();
      }
    }
    std::ofstream(kept.parent_path() / "ready") << "1\n";
  }
  fs::copy_file(kept, inst.DataFile(), fs::copy_options::overwrite_existing);
}

void Starts(const bench::Installation& inst, const std::string& what) {
  std::vector<double> importer, prompt, query;
  for (int i = 0; i < kRuns; ++i) {
    importer.push_back(ToFirstScreen({inst.Program("STMTIMP.EXE")}, inst.Environment(),
                                     bench::Utf8Title(bench::Screen::kOpening)));
    prompt.push_back(ToFirstScreen({"sqlite3", inst.DataFile().string()}, {}, "sqlite> "));
    query.push_back(QueryRun(inst));
  }
  const double a = bench::Median(importer), b = bench::Median(prompt), c = bench::Median(query);
  std::printf(
      "%s, median of %d starts: importer to its opening screen %.1f ms; sqlite3 shell to its "
      "prompt %.1f ms; sqlite3 shell one-row query %.1f ms\n",
      what.c_str(), kRuns, a * 1e3, b * 1e3, c * 1e3);
  bench::PrintRatio("start to first screen, " + what + ": importer / sqlite3 shell to its prompt",
                    a / b);
  bench::PrintRatio("start to first screen, " + what + ": importer / sqlite3 shell one-row query",
                    a / c);
}

int main() {
  try {
    Starts(bench::LayOut("startup"), "demo's 9 rows");
    const bench::Installation big = bench::LayOut("startup-1m");
    UseMillionRows(big);
    Starts(big, "1000000 rows");
  } catch (const std::exception& e) {
    std::cerr << "startup_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
