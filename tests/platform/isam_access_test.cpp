// The store's answers to the disk and to other programs: read-only files and
// directories (as an unprivileged user, since root writes anywhere), a data
// file locked by another connection, a disk that fills up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tests/support/drives.h"
#include "tests/support/toudat_fixture.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
namespace isam = plat::isam;
using testsupport::ErrorOf;
using toudat::MakeRow;

constexpr int kCh = rav::kCashBookChannel;
constexpr uid_t kNobody = 65534;

void OpenAndInsert() {
  testsupport::OpenCashBook();
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(99, 1, 1, "new", 1, 0)));
  isam::CloseTable(kCh);
}

class StoreAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary root must be reachable by the unprivileged child.
    fs::permissions(drives_.Host('C').parent_path(), fs::perms(0755));
    dir_ = drives_.MakeDir("C:\\DATA");
    file_ = testsupport::MakeDataFile(dir_, {MakeRow(1, 1, 1, "one", 1, 0)});
  }
  void TearDown() override { isam::CloseAllTables(); }

  void Own(const fs::path& p, uid_t uid, fs::perms mode) {
    ASSERT_EQ(chown(p.c_str(), uid, uid), 0);
    fs::permissions(p, mode);
  }

  testsupport::TempDrives drives_;
  fs::path dir_;
  fs::path file_;
};

TEST_F(StoreAccess, ReadOnlyFileOrDirectoryRaises70ForAnUnprivilegedUser) {
  if (!testsupport::IsRoot())
    GTEST_SKIP() << "skipped: needs root, to give the files to two owners";
  struct Case {
    const char* what;
    uid_t fileOwner;
    fs::perms fileMode;
    uid_t dirOwner;
    int expected;
  };
  const Case cases[] = {
      {"writable file and directory", kNobody, fs::perms(0644), kNobody, 0},
      {"read-only file", 0, fs::perms(0644), kNobody, plat::err::kPermissionDenied},
      {"read-only file, mode 0444 of its own", kNobody, fs::perms(0444), kNobody,
       plat::err::kPermissionDenied},
      {"read-only directory", kNobody, fs::perms(0644), 0, plat::err::kPermissionDenied},
      {"unreadable file", 0, fs::perms(0600), kNobody, plat::err::kPermissionDenied},
  };
  for (const Case& c : cases) {
    Own(file_, c.fileOwner, c.fileMode);
    Own(dir_, c.dirOwner, fs::perms(0755));
    EXPECT_EQ(testsupport::ErrorAsNobody(OpenAndInsert), c.expected) << c.what;
  }
  Own(file_, 0, fs::perms(0644));
  Own(dir_, 0, fs::perms(0755));
  EXPECT_EQ(toudat::ReadRows(file_).size(), 2u);  // only the writable case inserted
  EXPECT_TRUE(toudat::IntegrityOk(file_));
}

class OtherConnection {
 public:
  OtherConnection(const fs::path& file, const char* begin) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~OtherConnection() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  OtherConnection(const OtherConnection&) = delete;
  OtherConnection& operator=(const OtherConnection&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// The data file's name held by a link that leads out of the drives: the
// name is taken, by nothing a DOS program may open; 70, and the file behind
// the link is left as it was.
TEST_F(StoreAccess, ANameHeldByALinkOutOfTheDrivesRaises70) {
  const fs::path outside = drives_.Host('C').parent_path() / "OUTSIDE";
  fs::create_directories(outside);
  const fs::path elsewhere = testsupport::MakeDataFile(outside, {MakeRow(1, 1, 1, "one", 1, 0)});
  const auto before = fs::file_size(elsewhere);
  fs::remove(file_);
  fs::create_symlink(elsewhere, file_);
  EXPECT_EQ(ErrorOf([] { OpenAndInsert(); }), plat::err::kPermissionDenied);
  EXPECT_EQ(fs::file_size(elsewhere), before);
  EXPECT_EQ(toudat::ReadRows(elsewhere).size(), 1U);
}

// A cash book refused at its open (its genidx on other fields) is left
// closed, and its read of the file with it: another program writes and
// commits at once.
TEST_F(StoreAccess, ACashBookRefusedAtItsOpenHoldsNoLockOnTheFile) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP INDEX genidx; CREATE INDEX genidx ON GENKIN (GAM, NO)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(ErrorOf([] { rav::OpenCashBook("C:\\DATA\\TOU.DAT", kCh); }), plat::err::kNeedsRepair);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(other, "INSERT INTO GENKIN SELECT * FROM GENKIN", nullptr, nullptr, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_close(other);
  EXPECT_EQ(toudat::ReadRows(file_).size(), 2u);
}

TEST_F(StoreAccess, LockedByAnotherProgramRaises75AfterTheWait) {
  {
    // Another program writes: the table can be opened and read, not written.
    OtherConnection other(file_, "BEGIN IMMEDIATE; INSERT INTO GENKIN SELECT * FROM GENKIN");
    testsupport::OpenCashBook();
    isam::SelectIndex(kCh, rav::kNoIndex);
    isam::MoveToLast(kCh);
    EXPECT_EQ(testsupport::CurrentRow(kCh).NO, 1);
    EXPECT_EQ(ErrorOf([] { isam::InsertRow(kCh, rav::ToRecord(MakeRow(2, 1, 1, "", 0, 0))); }),
              plat::err::kFileAccess);
  }
  // Once the other program is done, the same channel writes.
  isam::InsertRow(kCh, rav::ToRecord(MakeRow(2, 1, 1, "", 0, 0)));
  isam::CloseTable(kCh);
  {
    // Another program holds the file exclusively: not even the open gets through.
    OtherConnection other(file_, "BEGIN EXCLUSIVE");
    EXPECT_EQ(ErrorOf([] { testsupport::OpenCashBook(); }), plat::err::kFileAccess);
  }
  EXPECT_EQ(toudat::ReadRows(file_).size(), 2u);
}

TEST_F(StoreAccess, DiskFullRaises61AndTheFileSurvives) {
  const auto before = fs::file_size(file_);
  const int number = testsupport::ErrorInChild([before] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(before + 8192), static_cast<rlim_t>(before + 8192)};
    setrlimit(RLIMIT_FSIZE, &limit);
    testsupport::OpenCashBook();
    isam::BeginTransaction(kCh);
    for (int i = 0; i < 5000; ++i) {
      isam::InsertRow(kCh, rav::ToRecord(MakeRow(i, 1, 1, "a description", i, 0)));
    }
    isam::CommitTransaction(kCh);
  });
  EXPECT_EQ(number, plat::err::kDiskFull);
  EXPECT_TRUE(toudat::IntegrityOk(file_));
  EXPECT_EQ(toudat::ReadRows(file_).size(), 1u);
}

}  // namespace
