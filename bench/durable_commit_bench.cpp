// What the durable commit costs: the store's commit (synchronous = EXTRA,
// which syncs the directory after deleting the journal) against the same
// commit with synchronous = FULL (no sync after the unlink), on the disk of
// the temporary directory. Two commits: an 800-row import in one transaction,
// and a one-row change (as each of STARTCHK's drops is one small commit).
// Runs alternate between the two settings; medians of 41 of each.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/store/isam_sql.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tests/support/drives.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
namespace sql = plat::isam::sql;

constexpr int kRuns = 41;

// One commit of `rows` rows into `file`, with the store's settings and then
// `synchronous` as given; the seconds from the open to the close.
double Commit(const fs::path& file, int rows, const char* synchronous) {
  const auto start = bench::Clock::now();
  {
    sql::Db db = sql::OpenExisting(file, SQLITE_OPEN_READWRITE, "bench");
    sql::UseRollbackJournal(db.get(), "bench");
    sql::Exec(db.get(), std::string("PRAGMA synchronous = ") + synchronous);
    sql::Exec(db.get(), "BEGIN IMMEDIATE");
    const auto& layout = rav::CashBookLayout();
    sql::Stmt insert = sql::Prepare(db.get(), sql::InsertSql("\"GENKIN\"", layout));
    for (int k = 0; k < rows; ++k) {
      const rav::CashBookRecord record =
          rav::ToRecord(toudat::MakeRow(10 + k, k % 12 + 1, k % 28 + 1, "ﾃｽﾄ", 1000 + k, 0));
      sql::BindRecord(db.get(), insert.get(), layout, record);
      sql::Step(db.get(), insert.get(), "inserting");
      sqlite3_reset(insert.get());
    }
    insert.reset();
    sql::Exec(db.get(), "COMMIT");
  }
  return bench::SecondsSince(start);
}

}  // namespace

int main() {
  return bench::Main("durable_commit_bench", [] {
    testsupport::TempDrives drives{"C"};
    const fs::path dir = drives.MakeDir("C:\\DATA");
    const fs::path pristine = drives.Host('C') / "TOU.DAT";
    toudat::CreateDataFile(pristine);
    toudat::AppendRows(pristine, {toudat::MakeRow(1, 4, 1, "繰越", 50000, 0)});
    const fs::path file = dir / "TOU.DAT";

    struct Case {
      const char* name;
      int rows;
    };
    for (const Case c : {Case{"800-row import", 800}, Case{"one-row commit", 1}}) {
      std::vector<double> extra, full;
      for (int run = 0; run < 2 * kRuns; ++run) {
        fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
        // Durable before the clock starts: a run's syncs write only what it changed.
        bench::SyncPath(file);
        bench::SyncPath(dir);
        const bool useExtra = run % 2 == 0;
        (useExtra ? extra : full).push_back(Commit(file, c.rows, useExtra ? "EXTRA" : "FULL"));
      }
      const double e = bench::Median(extra), f = bench::Median(full);
      std::printf("%s: EXTRA %.3f ms, FULL %.3f ms (medians of %d)\n", c.name, e * 1000, f * 1000,
                  kRuns);
      bench::PrintSpread(std::string(c.name) + ": synchronous EXTRA / FULL",
                         bench::Ratios(extra, full));
      bench::PrintRatio(std::string(c.name) + ": cost of the extra sync (ms)", (e - f) * 1000);
    }
  });
}
