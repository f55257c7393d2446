// Every commit of the store and of the data-file tool is durable once it
// returns: it ends by deleting the rollback journal, and that deletion is
// synced (SQLite syncs the directory after the unlink), else a power cut can
// bring the journal back and the next open rolls the commit back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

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
using toudat::MakeRow;

constexpr int kCh = rav::kCashBookChannel;

struct CommitCase {
  const char* name;
  bool makeFile;  // the case starts from a data file with one row and a leftover index
  std::function<void(const fs::path& file)> commit;
  friend void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }
};

const CommitCase kCases[] = {
    {"StoreInsertOnItsOwn", true,
     [](const fs::path&) {
       testsupport::OpenCashBook();
       isam::InsertRow(kCh, rav::ToRecord(MakeRow(2, 1, 2, "two", 2, 0)));
       isam::CloseTable(kCh);
     }},
    {"StoreTransaction", true,
     [](const fs::path&) {
       testsupport::OpenCashBook();
       isam::BeginTransaction(kCh);
       for (int no = 2; no < 40; ++no) {
         isam::InsertRow(kCh, rav::ToRecord(MakeRow(no, 1, 2, "more", no, 0)));
       }
       isam::CommitTransaction(kCh);
       isam::CloseTable(kCh);
     }},
    {"StoreDropIndex", true,
     [](const fs::path&) {
       testsupport::OpenCashBook();
       isam::DropIndex(kCh, "BUMIDX");
       isam::CloseTable(kCh);
     }},
    {"ToolCreate", false,
     [](const fs::path& file) { toudat::CreateDataFile(file, {.leftoverIndexes = {"TEKIDX"}}); }},
    {"ToolLoad", true,
     [](const fs::path& file) { toudat::AppendRows(file, {MakeRow(2, 1, 2, "two", 2, 0)}); }},
    {"ToolAddIndex", true, [](const fs::path& file) { toudat::AddIndex(file, "KAMIDX"); }},
};

class CommitDurability : public ::testing::TestWithParam<CommitCase> {
 protected:
  testsupport::TempDrives drives_{"C"};
};

TEST_P(CommitDurability, DeletesTheJournalWithADirectorySync) {
  const fs::path dir = drives_.MakeDir("C:\\DATA");
  const fs::path file = dir / "TOU.DAT";
  if (GetParam().makeFile) {
    testsupport::MakeDataFile(dir, {MakeRow(1, 1, 1, "one", 1, 0)},
                              {.leftoverIndexes = {"BUMIDX"}});
  }
  auto& disk = testsupport::PowerLossVfs::Get();
  disk.Watch(dir);
  GetParam().commit(file);
  disk.Unwatch();

  int deletes = 0;
  for (const DiskOp& op : disk.Ops()) {
    if (op.kind != DiskOp::Kind::Delete) continue;
    ++deletes;
    EXPECT_EQ(op.file, "TOU.DAT-journal");
    EXPECT_TRUE(op.syncsDirectory) << "the journal's deletion is not synced";
  }
  EXPECT_EQ(deletes, 1) << "one commit, one journal";
  EXPECT_FALSE(fs::exists(dir / "TOU.DAT-journal"));
}

INSTANTIATE_TEST_SUITE_P(Commits, CommitDurability, ::testing::ValuesIn(kCases),
                         testsupport::CaseName());

}  // namespace
