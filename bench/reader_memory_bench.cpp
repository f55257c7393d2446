// Memory of the download-file reader on hostile files: the growth of the
// process's peak resident set (VmHWM, reset through /proc/self/clear_refs)
// while one file is read into the StatementList. The reader streams the file
// through the item reader's 64 KiB buffer and keeps at most one item of
// 32767 bytes, so the growth stays within a bound that does not depend on the
// file's size.
//
// Bound: 2 MiB of peak growth for a detail line of 50 MB (and for the other
// files below). Each benchmark reports peak_growth_KiB and
// within_bound (1 when the growth stayed within it).
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "platform/dos/textfile.h"
#include "tests/support/drives.h"
#include "tests/support/e2e_chosen.h"
#include "tests/support/importstep_lines.h"

namespace {

constexpr long kBoundKiB = 2048;
constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Resets the peak to the current resident set (Linux 4.0 and later).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void WriteRepeated(std::ostream& out, char byte, std::size_t size) {
  const std::string chunk(kMiB, byte);
  for (std::size_t done = 0; done < size; done += chunk.size()) {
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
  }
}

void ReadAndMeasure(benchmark::State& state, const std::function<void(std::ostream&)>& write) {
  testsupport::TempDrives drives{"C"};
  {
    std::ofstream out(drives.Host('C') / "BIG.API", std::ios::binary);
    write(out);
  }
  testsupport::ChooseDownloadFile("C:\\", "BIG.API");
  long worst = 0;
  for (auto _ : state) {
    stmtimp::StatementList list(stmtimp::kStatementSlots);
    ResetPeak();
    const long before = bench::ProcStatus("self", "VmRSS:");
    stmtimp::ReadDownloadFile(list, 1);
    plat::CloseFile(stmtimp::kDownloadChannel);
    worst = std::max(worst, bench::ProcStatus("self", "VmHWM:") - before);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["peak_growth_KiB"] = static_cast<double>(worst);
  state.counters["bound_KiB"] = static_cast<double>(kBoundKiB);
  state.counters["within_bound"] = worst <= kBoundKiB ? 1 : 0;
}

void BM_FiftyMegabyteLine(benchmark::State& state) {
  ReadAndMeasure(state, [](std::ostream& out) {
    std::string line = testsupport::DetailLine({});
    line.resize(line.rfind('\t'));
    out << line;
    WriteRepeated(out, 'x', 50 * kMiB);
    out << "\r\n";
  });
}

void BM_FiftyMegabytesWithoutLineEnds(benchmark::State& state) {
  ReadAndMeasure(state, [](std::ostream& out) { WriteRepeated(out, '\t', 50 * kMiB); });
}

void BM_TenThousandLines(benchmark::State& state) {
  ReadAndMeasure(state, [](std::ostream& out) { out << testsupport::NumberedDownloadFile(10000); });
}

}  // namespace

BENCHMARK(BM_FiftyMegabyteLine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FiftyMegabytesWithoutLineEnds)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TenThousandLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
