// The stand-in main program's account proposals: one pass over the economic
// book with the record of imports (which rows still wait, what the others
// teach), then the proposals for each of the 800 rows of one import, in a
// book of 32,767 rows (the most a 16-bit NO numbers) and in a stress file of
// 1,000,000 rows. Each book holds 997 descriptions, two rows in three of the
// economic book, each completed with the account its description had, and
// ends with the 800 rows of an import whose accounts still wait; half of
// those have a description the book knows, the others one that only begins
// like a known one.
//
// Each result is the median of kRuns runs, with its quartiles (open the cash book, read, propose,
// close), in CPU time of the process, the wall time beside it. The data
// files are made once and kept in the build directory (bench-data/suggest-*).
#include <sqlite3.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/dos/dos.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "shared/genkin.h"
#include "shared/import_log.h"
#include "tools/ravmain/completion.h"
#include "tools/ravmain/history.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 9;
constexpr int kImported = 800;
constexpr int kFirstImportedNo = 32767 - kImported + 1;

fs::path DataDir(int rows) {
  return fs::path(RAV_BUILD_DIR) / "bench-data" / ("suggest-" + std::to_string(rows));
}

// `rows` rows in all: rows - 800 completed by hand (NO 1 up to 31,967, then
// again from 1 in the stress file), then the import.
void Make(const fs::path& file, int rows) {
  toudat::CreateDataFile(file);
  const int byHand = rows - kImported;
  const std::string fill =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(byHand - 1) + ") INSERT INTO GENKIN SELECT 1 + i % " +
      std::to_string(kFirstImportedNo - 1) +
      ", 1 + i % 12, 1 + i % 28, CAST(printf('%-18s', 'SHIHARAI' || (i % 997)) AS BLOB),"
      " i % 997 % 5, CAST(printf('%03d', 100 + i % 997 % 800) AS BLOB),"
      " CAST(printf('%-12s', 'KAMOKU' || (i % 997 % 800)) AS BLOB), 0, (1 + i % 499) * 10000,"
      " zeroblob(18), CASE WHEN i % 3 = 2 THEN CAST('OTHER BOOK' AS BLOB)"
      " ELSE x'8C6F8DCF8F6F945B95EB' END FROM n";
  sqlite3* db = nullptr;
  char* message = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, fill.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    throw std::runtime_error("cannot fill the data file: " +
                             std::string(message ? message : sqlite3_errmsg(db)));
  }
  // The import: the accounts of the last row by hand, taken over.
  std::vector<rav::CashBookRow> imported;
  rav::ImportEntry entry;
  entry.when = "2026-12-01 09:00:00";
  entry.path = "A:\\BENCH.API";
  entry.firstNo = kFirstImportedNo;
  entry.lastNo = 32767;
  for (int k = 0; k < kImported; ++k) {
    const std::string text = (k % 2 == 0 ? "SHIHARAI" : "SHIHARAI-") + std::to_string(k * 7 % 997);
    imported.push_back(toudat::MakeRow(kFirstImportedNo + k, 12, 1 + k % 28, text, 0, 1000 + k,
                                       "経済出納簿", 4, "999", "LAST ROW"));
    entry.rows.push_back(rav::RowDigest(rav::ToRecord(imported.back())));
  }
  sqlite3_close(db);
  toudat::AppendRows(file, imported);
  bench::Expect(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "cannot open the data file");
  rav::AttachRecord(db, rav::RecordFileBeside(file), true);
  rav::RecordImport(db, entry);
  sqlite3_close(db);
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<double> Measure(int rows) {
  const fs::path dir = DataDir(rows);
  bench::DataFileMadeOnce(dir, [rows](const fs::path& file) { Make(file, rows); });
  plat::SetDriveMap({{'C', dir}});
  std::vector<double> times;
  std::vector<double> walls;
  std::size_t waiting = 0;
  std::size_t proposed = 0;
  for (int r = 0; r <= kRuns; ++r) {  // the first run brings the file into the page cache
    const auto start = bench::Clock::now();
    const double cpu = CpuSeconds();
    rav::OpenCashBook("C:\\TOU.DAT", 1);
    sqlite3* db = plat::isam::sql::Connection(1);
    const ravmain::CompletionBook book =
        ravmain::ReadCompletionBook(db, ravmain::AttachRecordIfThere(db, "C:\\"));
    proposed = 0;
    for (const rav::CashBookRow& row : book.waiting)
      proposed += book.hints.For(row).empty() ? 0 : 1;
    plat::isam::CloseTable(1);
    if (r > 0) {
      times.push_back((CpuSeconds() - cpu) * 1000);
      walls.push_back(bench::SecondsSince(start));
    }
    waiting = book.waiting.size();
  }
  const double ms = bench::Median(times);
  std::printf("%d rows: %zu rows waiting, %zu with a proposal, %.1f ms of CPU (%.1f ms wall)\n",
              rows, waiting, proposed, ms, bench::Median(walls) * 1000);
  bench::Expect(waiting == kImported, "not every imported row waits");
  bench::Expect(proposed == kImported, "a waiting row has no proposal");
  return times;
}

}  // namespace

int main() {
  return bench::Main("suggest_bench", [] {
    const std::vector<double> book = Measure(32767);
    const std::vector<double> stress = Measure(1'000'000);
    bench::PrintSpread("account proposals, 800 rows, 32,767-row book (ms of CPU)", book);
    bench::PrintSpread("account proposals, 800 rows, 1,000,000-row file (ms of CPU)", stress);
  });
}
