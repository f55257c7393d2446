// The import of an 800-line download file (read it, write every line as a
// cash-book row) against the same 800 rows inserted by the sqlite3 shell in one
// transaction into the same table. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/writer.h"
#include "platform/dos/textfile.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tests/support/drives.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace {

constexpr int kLines = 800;

struct Setup {
  testsupport::TempDrives drives{"C"};
  std::filesystem::path dataFile;

  Setup() {
    drives.MakeDir("C:\\DATA");
    drives.WriteFile("C:\\DL\\BENCH.API", testsupport::NumberedDownloadFile(kLines));
    dataFile = drives.Host('C') / "DATA" / "TOU.DAT";
    stmtimp::AllocateProgramData();
    stmtimp::BrowsePath = "C:\\DL";
    stmtimp::EntryText entry;
    entry.fill(' ');
    std::string_view("BENCH.API").copy(entry.data(), entry.size());
    stmtimp::DirectoryList[1] = entry;
    for (int k = 1; k <= kLines; ++k) stmtimp::SelectionMarks[static_cast<std::size_t>(k)] = -1;
    rav::HandOver().DataDirectory = "C:\\DATA\\";
  }
  void FreshDataFile() const {
    std::filesystem::remove(dataFile);
    toudat::CreateDataFile(dataFile);
  }
};

std::string Hex(const auto& field) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "X'";
  for (const char c : field) {
    const auto b = static_cast<unsigned char>(c);
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s + "'";
}

// The SQL script of the same 800 rows the import writes.
std::string InsertScript(const stmtimp::StatementList& list) {
  std::string sql = "BEGIN;\n";
  const std::array<char, 3> kam{};
  const std::array<char, 12> kan{};
  const std::array<char, 18> bik{};
  std::array<char, 10> gam{};
  rav::kEconomicBook.copy(gam.data(), gam.size());
  for (int k = 1; k <= kLines; ++k) {
    const stmtimp::StatementLine& l = list[static_cast<std::size_t>(k)];
    sql +=
        "INSERT INTO \"GENKIN\" (\"NO\", \"TUK\", \"HIN\", \"TEK\", \"BUM\", \"KAM\", \"KAN\", "
        "\"NYU\", \"SYU\", \"BIK\", \"GAM\") VALUES (" +
        std::to_string(9 + k) + ", " + std::to_string(l.month) + ", " + std::to_string(l.day) +
        ", " + Hex(l.description) + ", 0, " + Hex(kam) + ", " + Hex(kan) + ", " +
        std::to_string(l.receipt.scaled) + ", " + std::to_string(l.payment.scaled) + ", " +
        Hex(bik) + ", " + Hex(gam) + ");\n";
  }
  return sql + "COMMIT;\n";
}

void BM_ImportStep(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    state.PauseTiming();
    setup.FreshDataFile();
    state.ResumeTiming();
    stmtimp::StatementList list(stmtimp::kStatementSlots);
    stmtimp::ReadDownloadFile(list, 1);
    plat::CloseFile(stmtimp::kDownloadChannel);
    stmtimp::WriteCashBookRows(list);
  }
  if (toudat::ReadRows(setup.dataFile).size() != kLines) state.SkipWithError("rows missing");
}

void BM_Sqlite3Shell(benchmark::State& state) {
  Setup setup;
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  stmtimp::ReadDownloadFile(list, 1);
  plat::CloseFile(stmtimp::kDownloadChannel);
  const std::filesystem::path script = setup.drives.Host('C') / "insert.sql";
  std::ofstream(script, std::ios::binary) << InsertScript(list);
  const std::string command =
      "sqlite3 '" + setup.dataFile.string() + "' < '" + script.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    setup.FreshDataFile();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
  if (toudat::ReadRows(setup.dataFile).size() != kLines) state.SkipWithError("rows missing");
}

BENCHMARK(BM_ImportStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Shell)->Unit(benchmark::kMillisecond);

// Keeps the real time of each benchmark (the mean when repeated), for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
      if (r.run_type == Run::RT_Iteration || mean) {
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto a = reporter.times.find("BM_ImportStep");
  const auto b = reporter.times.find("BM_Sqlite3Shell");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
    std::printf("import step / sqlite3 shell: %.2f\n", a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
