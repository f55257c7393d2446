// Failures of the host's file system in the middle of an operation, injected
// through the host seam: each gives the DOS error number of the one errno
// table, and what was done before it stands.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/console/screen.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/picture/picture.h"
#include "platform/testing/faults.h"
#include "tests/support/case_name.h"
#include "tests/support/drives.h"

namespace {

using plat::testing::FailHostCall;
using plat::testing::HostCall;
using testsupport::ErrorOf;
using testsupport::TempDrives;

// Find first of a pattern; the DOS error it raises, 0 when none.
int FindFirst(const char* pattern) {
  return ErrorOf([&] {
    std::array<std::uint8_t, 44> record{};
    plat::Registers regs;
    regs.ax = 0x1A00;
    regs.dsdx = record.data();
    plat::DosCall(0x21, regs);
    regs.ax = 0x4E00;
    regs.cx = 0x10;
    regs.dsdx = const_cast<char*>(pattern);
    plat::DosCall(0x21, regs);
  });
}

// Reads items from channel 1 until the end; how many were read before an error.
int ItemsBeforeError(int& error) {
  int items = 0;
  error = ErrorOf([&] {
    while (!plat::AtEndOfFile(1)) {
      plat::ReadItem(1);
      ++items;
    }
  });
  return items;
}

struct HostFaultCase {
  const char* name;
  HostCall call;
  int hostErrno;
  int after;   // calls of it that go through first
  int number;  // the DOS error of the operation
  std::function<int()> operation;
  friend void PrintTo(const HostFaultCase& c, std::ostream* os) { *os << c.name; }
};

class HostFaultTest : public ::testing::TestWithParam<HostFaultCase> {
 protected:
  TempDrives drives_{"C"};
};

TEST_P(HostFaultTest, GivesTheNumberOfTheTable) {
  const HostFaultCase& c = GetParam();
  drives_.WriteFile("C:\\FARM\\A.TXT", "a,b");
  drives_.WriteFile("C:\\FARM\\B.TXT", "b");
  drives_.WriteFile("C:\\FARM\\C.TXT", "c");
  FailHostCall(c.call, c.hostErrno, c.after);
  EXPECT_EQ(c.operation(), c.number);
  plat::ClearFaults();
  EXPECT_EQ(c.operation(), 0) << "the failure was not one-off";
}

const HostFaultCase kCases[] = {
    // A listing that fails after two of its three entries.
    {"ListingFailsMidway", HostCall::ReadDirectory, EIO, 2, plat::err::kDiskMedia,
     [] { return FindFirst("C:\\FARM\\*.*"); }},
    {"ListingOfAPathFailsMidway", HostCall::ReadDirectory, EIO, 2, plat::err::kDiskMedia,
     [] { return ErrorOf([] { plat::FindFile("C:\\FARM\\C.TXT"); }); }},
    // An entry that cannot be looked at: the same number as a directory
    // that cannot be read.
    {"EntryNotToBeLookedAt", HostCall::Stat, EACCES, 1, plat::err::kPermissionDenied,
     [] { return FindFirst("C:\\FARM\\*.*"); }},
    {"DriveNotReady", HostCall::OpenDirectory, EIO, 0, plat::err::kDiskNotReady,
     [] { return ErrorOf([] { plat::FindFile("C:\\FARM\\A.TXT"); }); }},
    {"OpenGoneMeanwhile", HostCall::OpenForReading, ENOENT, 0, plat::err::kFileNotFound,
     [] { return ErrorOf([] { plat::OpenInput("C:\\FARM\\A.TXT", 1), plat::CloseFile(1); }); }},
    {"OpenRefused", HostCall::OpenForReading, EACCES, 0, plat::err::kPermissionDenied,
     [] { return ErrorOf([] { plat::OpenInput("C:\\FARM\\A.TXT", 1), plat::CloseFile(1); }); }},
    {"OpenWithNoDescriptorLeft", HostCall::OpenForReading, EMFILE, 0, plat::err::kDiskMedia,
     [] { return ErrorOf([] { plat::OpenInput("C:\\FARM\\A.TXT", 1), plat::CloseFile(1); }); }},
    {"DeleteOnAReadOnlyDisk", HostCall::Remove, EROFS, 0, plat::err::kPermissionDenied,
     [] {
       return ErrorOf([] {
         plat::DeleteFile("C:\\FARM\\B.TXT");
         plat::OpenInput("C:\\FARM\\A.TXT", 1);  // something that stays, for the second run
         plat::CloseFile(1);
       });
     }},
    {"DeleteOfAFileInUse", HostCall::Remove, EBUSY, 0, plat::err::kFileAccess,
     [] { return ErrorOf([] { plat::DeleteFile("C:\\FARM\\C.TXT"); }); }},
};

INSTANTIATE_TEST_SUITE_P(Calls, HostFaultTest, ::testing::ValuesIn(kCases),
                         testsupport::CaseName());

// A download file whose read fails halfway: the items of the first part are
// read, then the read error; the channel can still be closed.
TEST(HostFault, ReadFailingHalfwayGivesTheReadError) {
  TempDrives drives("C");
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "item" + std::to_string(i % 10) + ",";  // 120 kB
  drives.WriteFile("C:\\DL.TXT", text);
  FailHostCall(HostCall::Read, EIO, 1);  // the first 64 KiB read goes through
  plat::OpenInput("C:\\DL.TXT", 1);
  int error = 0;
  const int items = ItemsBeforeError(error);
  EXPECT_EQ(error, plat::err::kDiskMedia);
  EXPECT_GT(items, 10000);
  EXPECT_LT(items, 20000);
  plat::CloseFile(1);
}

// A picture whose write fails: the error of the table, and no file is left.
TEST(HostFault, PictureWriteThatFails) {
  TempDrives drives("C");
  const auto png = drives.Host('C') / "shot.png";
  for (const auto& [hostErrno, number] :
       {std::pair{ENOSPC, plat::err::kDiskFull}, std::pair{EIO, plat::err::kFileAccess},
        std::pair{ENOENT, plat::err::kPathNotFound}}) {
    FailHostCall(HostCall::WriteWholeFile, hostErrno);
    EXPECT_EQ(ErrorOf([&] { plat::WritePicture(plat::ScreenModel(), png, 1); }), number)
        << hostErrno;
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

}  // namespace
