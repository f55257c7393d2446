// Walking back along genidx over 1,000,000 rows of other books to the one row
// of the economic cash book at the start (the opening screen's walk), next to
// the sqlite3 shell scanning the same index over the same file.
//
// The data file is made once and kept in the build directory
// (bench-data/isam_walk/TOU.DAT).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "bench/bench_support.h"
#include "platform/dos/dos.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
namespace isam = plat::isam;

constexpr int kOtherRows = 1'000'000;

fs::path DataDir() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "isam_walk"; }

// Rows of another book all come after the economic row (month 1, day 1, NO 1)
// in genidx order; the economic row lies in the middle of the insertion order.
void MakeFixture() {
  const fs::path dir = DataDir();
  const fs::path ready = dir / "ready";
  if (fs::exists(ready)) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "TOU.DAT";
  std::cerr << "making " << file << " (once)\n";
  toudat::CreateDataFile(file, {.noidx = false, .genidx = false, .leftoverIndexes = {}});
  const rav::CashBookRow other = toudat::MakeRow(0, 0, 0, "other book", 100, 0, "農協口座");
  std::vector<rav::CashBookRow> rows;
  for (int i = 0; i < kOtherRows; ++i) {
    rav::CashBookRow r = other;
    r.TUK = static_cast<std::int16_t>(1 + i % 12);
    r.HIN = static_cast<std::int16_t>(1 + (i / 12) % 28);
    r.NO = static_cast<std::int16_t>(2 + i % 30000);
    rows.push_back(r);
    if (i == kOtherRows / 2) rows.push_back(toudat::MakeRow(1, 1, 1, "economic", 5, 0));
    if (rows.size() >= 100'000) {
      toudat::AppendRows(file, rows);
      rows.clear();
    }
  }
  toudat::AppendRows(file, rows);
  toudat::AddIndex(file, rav::kNoIndex);
  toudat::AddIndex(file, rav::kGenIndex);
  std::ofstream(ready) << "1\n";
}

double walkSeconds = 0;
double shellSeconds = 0;

void BM_WalkBackByGenidx(benchmark::State& state) {
  MakeFixture();
  plat::SetDriveMap({{'C', DataDir()}});
  std::int64_t rows = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = bench::Clock::now();
    isam::OpenTable("C:\\TOU.DAT", rav::kCashBookTable, rav::kCashBookChannel,
                    rav::CashBookLayout());
    isam::SelectIndex(rav::kCashBookChannel, rav::kGenIndex);
    isam::MoveToLast(rav::kCashBookChannel);
    rav::CashBookRecord record{};
    bool found = false;
    while (!isam::IsAtEnd(rav::kCashBookChannel) && !isam::IsBeforeFirst(rav::kCashBookChannel)) {
      isam::RetrieveRow(rav::kCashBookChannel, record);
      ++rows;
      if (std::memcmp(record.data() + 75, rav::kEconomicBook.data(), 10) == 0) {
        found = true;
        break;
      }
      isam::MoveToPrevious(rav::kCashBookChannel);
    }
    isam::CloseTable(rav::kCashBookChannel);
    total += bench::SecondsSince(start);
    if (!found) state.SkipWithError("no economic row found");
  }
  state.SetItemsProcessed(rows);
  walkSeconds = total / static_cast<double>(state.iterations());
}

void BM_Sqlite3ShellScansGenidx(benchmark::State& state) {
  MakeFixture();
  const std::string command =
      "sqlite3 '" + (DataDir() / "TOU.DAT").string() +
      "' \"SELECT count(*) FROM GENKIN INDEXED BY genidx WHERE TUK >= -32768 AND GAM <> "
      "x'8C6F8DCF8F6F945B95EB'\"";
  double total = 0;
  for (auto _ : state) {
    const auto start = bench::Clock::now();
    FILE* p = popen(command.c_str(), "r");
    char line[64] = {};
    const bool ok = p != nullptr && std::fgets(line, sizeof line, p) != nullptr;
    const int status = p == nullptr ? -1 : pclose(p);
    total += bench::SecondsSince(start);
    if (!ok || status != 0 || std::atoi(line) != kOtherRows) {
      state.SkipWithError("the sqlite3 shell did not count the rows");
    }
  }
  state.SetItemsProcessed(state.iterations() * kOtherRows);
  shellSeconds = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_WalkBackByGenidx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellScansGenidx)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (walkSeconds > 0 && shellSeconds > 0) {
    bench::PrintRatio("walk back by genidx / sqlite3 shell scan of genidx",
                      walkSeconds / shellSeconds);
  }
  return 0;
}
