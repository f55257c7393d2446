// The review's duplicate hint: the look-up of which of 800 statement lines
// the economic cash book already holds (open the data file, compare as
// LinesInBook does, look up the record of imports, close), in a data file of
// 1,000,000 rows kept in date order as a book grows, two in three of the
// economic book:
//
//   a month   the 800 lines fall in one month (a monthly statement; every
//             second line is in the book): about 83,000 rows compared;
//   a year    the 800 lines spread over the whole year: every row of the book
//             is passed, for the record.
//
// Each result is the median of kRuns runs, in CPU time of the process (the
// cost of the look-up; on the shared machine the wall time adds the waits
// for a processor, and is printed beside it). The data file is made once and kept in the build
// directory (bench-data/book_match-1/).
#include <sqlite3.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "bench/bench_support.h"
#include "importer/book_match.h"
#include "importer/globals.h"
#include "platform/dos/dos.h"
#include "shared/handover.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 9;
constexpr int kRows = 1'000'000;
constexpr std::int64_t kUnit = 10000;

fs::path DataDir() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "book_match-1"; }
fs::path YearsDir() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "book_match-years-1"; }
fs::path OpenedFile = DataDir() / "TOU.DAT";  // the file MeasurePass opens

// Row i of the book: its date runs through the year with i; descriptions and
// amounts repeat with periods of their own; one row in three is of another
// book.
int MonthOf(int i) { return 1 + i * 12 / kRows; }
int DayOf(int i) { return 1 + (i * 12 % kRows) * 31 / kRows; }

void Make(const fs::path& file) {
  toudat::CreateDataFile(file);
  sqlite3* db = nullptr;
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kRows - 1) + ") INSERT INTO GENKIN SELECT 1 + i % 32000, 1 + i * 12 / " +
      std::to_string(kRows) + ", 1 + (i * 12 % " + std::to_string(kRows) + ") * 31 / " +
      std::to_string(kRows) +
      ", CAST(printf('%-18s', 'ROW' || (i % 997)) AS BLOB), 3, CAST('101' AS BLOB),"
      " zeroblob(12), (i % 499) * 10000, 0, zeroblob(18),"
      " CASE WHEN i % 3 = 2 THEN CAST('OTHER BOOK' AS BLOB)"
      " ELSE x'8C6F8DCF8F6F945B95EB' END FROM n";
  char* message = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, rows.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    throw std::runtime_error("cannot fill the data file: " +
                             std::string(message ? message : sqlite3_errmsg(db)));
  }
  sqlite3_close(db);
}

// 800 lines spread over the rows from..to of the book; every second one is
// that row itself (an economic row, so in the book), the others differ in
// their amount.
stmtimp::StatementList Statement(int from, int to) {
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  for (int k = 1; k <= stmtimp::kStatementCapacity; ++k) {
    int i = from + static_cast<int>(static_cast<long>(to - from) * (k - 1) / 800);
    i -= i % 3 == 2 ? 1 : 0;  // an economic row
    char text[19];
    std::snprintf(text, sizeof text, "ROW%d", i % 997);
    const std::int64_t amount = (i % 499) * kUnit + (k % 2 == 0 ? kUnit / 2 : 0);
    list[static_cast<std::size_t>(k)] =
        testsupport::StatementLineOf(k, MonthOf(i), DayOf(i), text, amount, 0);
  }
  return list;
}

// The second book: a farm's books over the years (bench::AppendBookRows:
// three books mixed, the same dates year after year, so that the rows of one
// date lie all over the table), the last 400 rows every second line of the
// first half of the statements below.
std::vector<bench::Entry> YearEntries() { return bench::Entries(); }
stmtimp::StatementList ListOf(const std::vector<bench::Entry>& entries) {
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const bench::Entry& e = entries[k];
    list[k + 1] = testsupport::StatementLineOf(static_cast<int>(k + 1), e.month, e.day,
                                               e.description, e.withdrawal ? 0 : e.amount * kUnit,
                                               e.withdrawal ? e.amount * kUnit : 0);
  }
  return list;
}
void MakeYears(const fs::path& file) {
  toudat::CreateDataFile(file);
  bench::AppendBookRows(file, kRows - 400);
  std::vector<rav::CashBookRow> again;
  for (const auto& entries : {YearEntries(), bench::MonthEntries()}) {
    for (std::size_t k = 0; k < 400; k += 2) {
      const bench::Entry& e = entries[k];
      again.push_back(toudat::MakeRow(1 + static_cast<int>(again.size()), e.month, e.day,
                                      e.description, e.withdrawal ? 0 : e.amount,
                                      e.withdrawal ? e.amount : 0));
    }
  }
  toudat::AppendRows(file, again);
}

int Flagged(const stmtimp::ReviewHints& hints) {
  int n = 0;
  for (const bool f : hints.inBook) n += f ? 1 : 0;
  return n;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The comparison alone on a connection of its own, by the given pass (for
// the record: the two passes the look-up chooses between); ms of CPU.
double MeasurePass(const std::string& name, const char* passName, stmtimp::BookPass pass,
                   const stmtimp::StatementList& list, int expected = 400) {
  std::vector<double> times;
  int flagged = 0;
  for (int r = 0; r <= kRuns; ++r) {
    sqlite3* db = nullptr;
    bench::Expect(
        sqlite3_open_v2(OpenedFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
        "cannot open the data file");
    const double cpu = CpuSeconds();
    const std::vector<bool> inBook = stmtimp::LinesInBook(db, list, pass);
    if (r > 0) times.push_back(CpuSeconds() - cpu);  // the first run fills the page cache
    sqlite3_close(db);
    flagged = 0;
    for (const bool f : inBook) flagged += f ? 1 : 0;
  }
  bench::Expect(flagged == expected, name + ", " + passName + ": not every line in the book found");
  const double ms = bench::Median(times) * 1000;
  std::printf("%s, %s: %.1f ms of CPU, median of %d\n", name.c_str(), passName, ms, kRuns);
  return ms;
}

std::vector<double> Measure(const char* name, const stmtimp::StatementList& list) {
  const stmtimp::DownloadFacts facts = stmtimp::FactsOf("C:\\DL\\BENCH.API", "bench");
  stmtimp::LookUpHints(list, facts);  // the file in the page cache
  std::vector<double> times;
  std::vector<double> walls;
  int flagged = 0;
  for (int r = 0; r < kRuns; ++r) {
    const auto start = bench::Clock::now();
    const double cpu = CpuSeconds();
    const stmtimp::ReviewHints hints = stmtimp::LookUpHints(list, facts);
    times.push_back(CpuSeconds() - cpu);
    walls.push_back(bench::SecondsSince(start));
    bench::Expect(hints.error == 0, "the look-up failed with error " + std::to_string(hints.error));
    flagged = Flagged(hints);
  }
  const double ms = bench::Median(times) * 1000;
  std::printf(
      "%s: %d of 800 lines found in the book, %.1f ms of CPU (%.1f ms wall), medians of %d\n", name,
      flagged, ms, bench::Median(walls) * 1000, kRuns);
  bench::Expect(flagged == 400, std::string(name) + ": not every second line was found");
  for (double& t : times) t *= 1000;
  return times;
}

}  // namespace

int main() {
  return bench::Main("book_match_bench", [] {
    bench::DataFileMadeOnce(DataDir(), Make);
    plat::SetDriveMap({{'C', DataDir()}});
    rav::HandOver().DataDirectory = "C:\\";
    stmtimp::AllocateProgramData();
    // May: the rows of the fifth twelfth of the book.
    const stmtimp::StatementList monthList = Statement(kRows * 4 / 12, kRows * 5 / 12 - 2);
    const stmtimp::StatementList yearList = Statement(0, kRows - 2);
    for (const auto& [name, list] : {std::pair{"a month", &monthList}, {"a year", &yearList}}) {
      MeasurePass(name, "along genidx", stmtimp::BookPass::kIndex, *list);
      MeasurePass(name, "one pass over the table", stmtimp::BookPass::kTable, *list);
    }
    bench::DataFileMadeOnce(YearsDir(), MakeYears);
    OpenedFile = YearsDir() / "TOU.DAT";
    const stmtimp::StatementList yearsMonth = ListOf(bench::MonthEntries());
    const stmtimp::StatementList yearsYear = ListOf(YearEntries());
    for (const auto& [name, list] : {std::pair{"a month, books over the years", &yearsMonth},
                                     {"a year, books over the years", &yearsYear}}) {
      MeasurePass(name, "along genidx", stmtimp::BookPass::kIndex, *list, 200);
      MeasurePass(name, "one pass over the table", stmtimp::BookPass::kTable, *list, 200);
      MeasurePass(name, "chosen", stmtimp::BookPass::kChosen, *list, 200);
    }
    const std::vector<double> month = Measure("a month", monthList);
    const std::vector<double> year = Measure("a year", yearList);
    bench::PrintSpread("duplicate hint, 800 lines of a month, 1,000,000 rows (ms of CPU)", month);
    bench::PrintSpread("duplicate hint, 800 lines of a year, 1,000,000 rows (ms of CPU)", year);
  });
}
