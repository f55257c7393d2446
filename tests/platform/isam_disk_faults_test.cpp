// The disk failing under a write: a write that stops partway with a full disk
// or an I/O error, a sync that fails, at each step of a commit (the journal,
// the data file, the journal's deletion). Injected by the power-loss
// simulator, so that no root, tmpfs or file-size limit is needed. Each raises
// its error number, and the data file is left as it was (by the rollback at
// once, or, when the journal could not be deleted, at the next open).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tests/support/drives.h"
#include "tests/support/importer_rig.h"
#include "tests/support/power_loss_vfs.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
namespace isam = plat::isam;
using testsupport::DiskOp;
using testsupport::PowerLossVfs;
using toudat::MakeRow;

constexpr int kCh = rav::kCashBookChannel;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An import as the writer makes it: one transaction of 800 rows.
void Import() {
  testsupport::OpenCashBook();
  isam::BeginTransaction(kCh);
  for (int no = 10; no < 810; ++no) {
    isam::InsertRow(kCh, rav::ToRecord(MakeRow(no, no % 12 + 1, no % 28 + 1, "摘要", no, 0)));
  }
  isam::CommitTransaction(kCh);
  isam::CloseTable(kCh);
}

struct FaultCase {
  const char* name;
  DiskOp::Kind kind;
  const char* file;
  bool middle;  // the middle one of these operations, else the first
  int hostErrno;
  int number;
  // The commit's last step failed: the data file holds the new rows and the
  // journal stays, hot, until the next open rolls them back.
  bool rolledBackAtNextOpen = false;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

const FaultCase kCases[] = {
    {"JournalWriteDiskFull", DiskOp::Kind::Write, "TOU.DAT-journal", true, ENOSPC,
     plat::err::kDiskFull},
    {"JournalWriteIoError", DiskOp::Kind::Write, "TOU.DAT-journal", true, EIO,
     plat::err::kDiskFull},
    {"JournalSyncFails", DiskOp::Kind::Sync, "TOU.DAT-journal", false, EIO, plat::err::kDiskFull},
    {"DataWriteDiskFull", DiskOp::Kind::Write, "TOU.DAT", true, ENOSPC, plat::err::kDiskFull},
    {"DataWriteIoError", DiskOp::Kind::Write, "TOU.DAT", true, EIO, plat::err::kDiskFull},
    {"DataSyncFails", DiskOp::Kind::Sync, "TOU.DAT", false, EIO, plat::err::kDiskFull},
    {"JournalDeleteFails", DiskOp::Kind::Delete, "TOU.DAT-journal", false, EIO,
     plat::err::kDiskFull, true},
};

class DiskFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override {
    PowerLossVfs::Get().Unwatch();
    isam::CloseAllTables();
  }
  testsupport::TempDrives drives_{"C"};
};

TEST_P(DiskFaults, RaiseTheirNumberAndLeaveTheFileAsItWas) {
  const FaultCase& c = GetParam();
  const fs::path dir = drives_.MakeDir("C:\\DATA");
  const fs::path pristine = testsupport::MakeDataFile(
      drives_.MakeDir("C:\\PRISTINE"),
      {MakeRow(1, 4, 1, "繰越", 50000, 0), MakeRow(2, 4, 2, "肥料", 0, 12000)});
  const fs::path file = dir / "TOU.DAT";
  PowerLossVfs& disk = PowerLossVfs::Get();

  // Where the operation falls in an undisturbed import.
  fs::copy_file(pristine, file);
  disk.Watch(dir);
  Import();
  disk.Unwatch();
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < disk.Ops().size(); ++i) {
    if (disk.Ops()[i].kind == c.kind && disk.Ops()[i].file == c.file) candidates.push_back(i);
  }
  ASSERT_FALSE(candidates.empty());
  const std::size_t at = candidates[c.middle ? candidates.size() / 2 : 0];

  fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
  const std::string before = Bytes(file);
  disk.Watch(dir);
  disk.FailAt(at, c.hostErrno);
  EXPECT_EQ(testsupport::ErrorOf(Import), c.number);
  isam::CloseAllTables();
  disk.Unwatch();

  if (c.rolledBackAtNextOpen) {
    EXPECT_TRUE(fs::exists(dir / "TOU.DAT-journal"));
    testsupport::OpenCashBook();
    isam::CloseTable(kCh);
  }
  EXPECT_FALSE(fs::exists(dir / "TOU.DAT-journal"));
  EXPECT_TRUE(Bytes(file) == before) << "TOU.DAT changed";
  EXPECT_TRUE(toudat::IntegrityOk(file));
  EXPECT_EQ(toudat::ReadRows(file).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFaults, ::testing::ValuesIn(kCases), testsupport::CaseName());

}  // namespace
