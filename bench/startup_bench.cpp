// From the start of the importer to its first drawn screen (the opening
// screen, whole, on a pseudo-terminal), against the sqlite3 shell started on
// the same data file: to its first prompt on a pseudo-terminal, and for a
// one-row query (the latest economic cash-book row, which the opening screen
// shows) run to its end. Each is the median of kRuns starts, on the demo's
// data file of nine rows and on one of 1,000,000 rows.
#include "bench/bench_support.h"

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
  return bench::Sqlite3Query(inst.DataFile(),
                             "SELECT * FROM GENKIN WHERE GAM = x'8C6F8DCF8F6F945B95EB' "
                             "ORDER BY TUK DESC, HIN DESC, NO DESC LIMIT 1");
}

}  // namespace

// The demo's data file replaced by one of 1,000,000 rows of mixed books in
// date order (made once, kept in the build directory).
void UseMillionRows(const bench::Installation& inst) {
  const fs::path kept = bench::DataFileMadeOnce(
      fs::path(RAV_BUILD_DIR) / "bench-data" / "startup-rows", [](const fs::path& file) {
        toudat::CreateDataFile(file);
        bench::AppendBookRows(file, 1'000'000);
      });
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
  bench::PrintSpread("start to first screen, " + what + ": importer / sqlite3 shell to its prompt",
                     bench::Ratios(importer, prompt));
  bench::PrintSpread("start to first screen, " + what + ": importer / sqlite3 shell one-row query",
                     bench::Ratios(importer, query));
}

int main() {
  return bench::Main("startup_bench", [] {
    Starts(bench::LayOut("startup"), "demo's 9 rows");
    const bench::Installation big = bench::LayOut("startup-1m");
    UseMillionRows(big);
    Starts(big, "1000000 rows");
  });
}
