// Drives, current directories and DOS paths over host directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/dos/textfile.h"
#include "platform/store/isam.h"
#include "platform/testing/faults.h"
#include "shared/cashbook.h"
#include "tests/support/drives.h"
#include "tests/support/toudat_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ErrorAsNobody;
using testsupport::ErrorOf;
using testsupport::TempDrives;

TEST(Drives, EachDriveKeepsItsOwnCurrentDirectory) {
  TempDrives drives("CD");
  drives.MakeDir("C:\\FARM\\DATA");
  drives.MakeDir("D:\\WORK");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");
  plat::ChangeDirectory("farm");
  plat::ChangeDirectory("Data");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM\\DATA");
  // A path with a drive letter changes that drive's directory only.
  plat::ChangeDirectory("d:\\work");
  EXPECT_EQ(plat::CurrentDirectory("D"), "D:\\WORK");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM\\DATA");
  plat::ChangeDrive("d:");
  EXPECT_EQ(plat::CurrentDirectory(), "D:\\WORK");
  plat::ChangeDrive("C");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM\\DATA");
  plat::ChangeDirectory("..");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM");
  plat::ChangeDirectory("C:\\");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");
  // "C:" alone names the current directory of C: nothing changes.
  plat::ChangeDirectory("C:\\FARM\\.\\DATA\\");
  plat::ChangeDirectory("C:");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM\\DATA");
}

TEST(Drives, SetDriveMapStartsAtTheLowestLetterRoot) {
  TempDrives drives("ED");
  EXPECT_EQ(plat::CurrentDirectory(), "E:\\");  // TempDrives makes its first letter current
  plat::SetDriveMap({{'e', drives.Host('E')}, {'D', drives.Host('D')}});
  EXPECT_EQ(plat::CurrentDirectory(), "D:\\");
  const auto map = plat::DriveMap();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at('E'), drives.Host('E'));
}

TEST(Drives, DotDotNeverLeavesTheRoot) {
  TempDrives drives("C");
  drives.MakeDir("C:\\FARM");
  const struct {
    const char* path;
    const char* current;  // after the change
  } steps[] = {
      {"..", "C:\\"},
      {"C:\\..\\..\\FARM", "C:\\FARM"},
      {"..\\..\\..", "C:\\"},
  };
  for (const auto& step : steps) {
    plat::ChangeDirectory(step.path);
    EXPECT_EQ(plat::CurrentDirectory(), step.current) << step.path;
  }
}

TEST(Drives, NoPathNamesAHostFileOutsideTheDrives) {
  TempDrives drives("CD");
  const fs::path outside = drives.Host('C').parent_path() / "OUTSIDE";
  fs::create_directories(outside);
  std::ofstream(outside / "SECRET.TXT") << "secret";
  std::ofstream(drives.Host('C').parent_path() / "SECRET.TXT") << "secret";
  drives.WriteFile("D:\\SHARED\\X.TXT", "x");
  fs::create_directory_symlink(outside, drives.Host('C') / "OUT");
  fs::create_symlink(outside / "SECRET.TXT", drives.Host('C') / "SECRET.TXT");
  fs::create_directory_symlink(drives.Host('D') / "SHARED", drives.Host('C') / "SHARED");

  EXPECT_EQ(plat::FindFile("C:\\..\\SECRET.TXT"), "");
  EXPECT_EQ(plat::FindFile("..\\..\\SECRET.TXT"), "");
  EXPECT_EQ(plat::FindFile("SECRET.TXT"), "");  // a link that leads out is not there
  EXPECT_EQ(plat::FindFile("OUT"), "");
  EXPECT_EQ(ErrorOf([] { plat::ChangeDirectory("OUT"); }), plat::err::kPathNotFound);
  EXPECT_EQ(ErrorOf([] { plat::FindFile("OUT\\SECRET.TXT"); }), plat::err::kPathNotFound);
  EXPECT_EQ(ErrorOf([] { plat::OpenInput("SECRET.TXT", 1); }), plat::err::kFileNotFound);
  // Nor can the name be taken over: the host entry is there, DOS cannot use it.
  EXPECT_EQ(ErrorOf([] { plat::HostPath("SECRET.TXT"); }), plat::err::kPermissionDenied);
  // A link into another mapped drive is followed.
  EXPECT_EQ(plat::FindFile("SHARED\\X.TXT"), "SHARED\\X.TXT");
  plat::ChangeDirectory("SHARED");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\SHARED");
}

TEST(Drives, NamesMatchInAnyCase) {
  TempDrives drives("C");
  drives.WriteFile("C:\\Farm\\Rav.der", "x");
  EXPECT_EQ(plat::FindFile("C:\\FARM\\RAV.DER"), "C:\\FARM\\RAV.DER");
  EXPECT_EQ(plat::FindFile("farm\\rav.der"), "farm\\rav.der");
  EXPECT_EQ(plat::FindFile("farm\\rav.de"), "");
  EXPECT_EQ(plat::FindFile("farm"), "");  // a directory is no file
  EXPECT_EQ(plat::HostPath("farm\\RAV.DER"), drives.Host('C') / "Farm" / "Rav.der");
  // A name not there yet: its host path in upper case, in the host directory found.
  EXPECT_EQ(plat::HostPath("FARM\\new.dat"), drives.Host('C') / "Farm" / "NEW.DAT");
}

TEST(Drives, Utf8HostNamesShowInShiftJis) {
  TempDrives drives("C");
  // 表 ends in the byte 0x5C, which is no backslash there.
  drives.WriteFile("C:\\表\\預金.API", "x");
  plat::ChangeDirectory("\x95\x5c");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\\x95\x5c");
  EXPECT_EQ(plat::FindFile("\x97\x61\x8b\xe0.api"), "\x97\x61\x8b\xe0.api");
  EXPECT_EQ(plat::HostPath("\x97\x61\x8b\xe0.API"), drives.Host('C') / "表" / "預金.API");
  EXPECT_EQ(plat::HostPath("C:\\\x95\x5c\\\x8b\xe0.DAT"), drives.Host('C') / "表" / "金.DAT");
}

TEST(Drives, DeleteFileRemovesTheHostFile) {
  TempDrives drives("C");
  const fs::path file = drives.WriteFile("C:\\FF.DAT", "x");
  plat::DeleteFile("ff.dat");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ErrorOf([] { plat::DeleteFile("FF.DAT"); }), plat::err::kFileNotFound);
}

TEST(Drives, FailuresRaiseTheirNumbers) {
  TempDrives drives("CD");
  drives.WriteFile("C:\\FARM\\FILE.TXT", "x");
  plat::SetDriveMap(
      {{'C', drives.Host('C')}, {'D', drives.Host('D')}, {'E', drives.Host('C') / "NONE"}});
  struct Case {
    const char* what;
    std::function<void()> op;
    int number;
  };
  const Case cases[] = {
      {"unmapped drive", [] { plat::ChangeDrive("Q"); }, plat::err::kDeviceUnavailable},
      {"no drive named", [] { plat::ChangeDrive(""); }, plat::err::kDeviceUnavailable},
      {"unmapped in a path", [] { plat::FindFile("Q:\\X"); }, plat::err::kDeviceUnavailable},
      {"directory of an unmapped drive", [] { plat::CurrentDirectory("Q"); },
       plat::err::kDeviceUnavailable},
      {"host directory missing", [] { plat::ChangeDirectory("E:\\"); }, plat::err::kDiskNotReady},
      {"path on a missing host directory", [] { plat::HostPath("E:\\X"); },
       plat::err::kDiskNotReady},
      {"missing directory", [] { plat::ChangeDirectory("NOSUCH"); }, plat::err::kPathNotFound},
      {"a file as directory", [] { plat::ChangeDirectory("C:\\FARM\\FILE.TXT"); },
       plat::err::kPathNotFound},
      {"empty directory", [] { plat::ChangeDirectory(""); }, plat::err::kPathNotFound},
      {"missing component", [] { plat::DeleteFile("NOSUCH\\A.TXT"); }, plat::err::kPathNotFound},
      {"file as a component", [] { plat::FindFile("FARM\\FILE.TXT\\X"); },
       plat::err::kPathNotFound},
      {"missing in HostPath", [] { plat::HostPath("C:\\NOSUCH\\X"); }, plat::err::kPathNotFound},
      {"missing file", [] { plat::DeleteFile("NONE.TXT"); }, plat::err::kFileNotFound},
      {"deleting a directory", [] { plat::DeleteFile("FARM"); }, plat::err::kFileNotFound},
      {"wildcard", [] { plat::ChangeDirectory("C:\\FA*"); }, plat::err::kBadFileName},
      {"too long", [] { plat::FindFile("LONGFILENAME.TXT"); }, plat::err::kBadFileName},
      {"two dots", [] { plat::FindFile("A.B.C"); }, plat::err::kBadFileName},
      {"three dots", [] { plat::ChangeDirectory("..."); }, plat::err::kBadFileName},
      {"environment without =", [] { plat::SetEnvironment("PATH"); },
       plat::err::kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.op), c.number) << c.what;
  }
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");  // nothing above changed the state
}

TEST(Drives, UnreadableHostDirectoryIsNotReady) {
  TempDrives drives("CD");
  fs::permissions(drives.Host('C').parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(drives.Host('C'), fs::perms::all);
  fs::permissions(drives.Host('D'), fs::perms::none);  // nobody enters it, its owner neither
  EXPECT_EQ(ErrorAsNobody([] { plat::FindFile("C:\\X"); }), 0);
  EXPECT_EQ(ErrorAsNobody([] { plat::FindFile("D:\\X"); }), plat::err::kDiskNotReady);
}

// As a floppy drive without a disk: a drive whose host directory is missing
// or unreadable can be made current and keeps its current directory; only
// reading it fails.
TEST(Drives, ADriveThatIsNotReadyCanStillBeMadeCurrent) {
  TempDrives drives("CD");
  drives.MakeDir("D:\\OLD");
  plat::ChangeDirectory("D:\\OLD");
  fs::remove_all(drives.Host('D'));
  EXPECT_EQ(ErrorOf([] { plat::ChangeDrive("D"); }), 0);
  EXPECT_EQ(plat::CurrentDirectory(), "D:\\OLD");
  EXPECT_EQ(ErrorOf([] { plat::FindFile("X"); }), plat::err::kDiskNotReady);
  EXPECT_EQ(ErrorOf([] { plat::ChangeDirectory("\\"); }), plat::err::kDiskNotReady);
  EXPECT_EQ(ErrorOf([] { plat::ChangeDrive("Q"); }), plat::err::kDeviceUnavailable);
}

// The names of a directory that has not changed for a while are kept from
// one reading to the next; every change to it is still seen at once.
TEST(Drives, ChangesToASettledDirectoryAreSeen) {
  TempDrives drives("C");
  drives.WriteFile("C:\\FARM\\A.API", "a");
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));     // settled
  EXPECT_EQ(plat::FindFile("C:\\FARM\\A.API"), "C:\\FARM\\A.API");  // read and kept
  EXPECT_EQ(plat::FindFile("C:\\FARM\\B.API"), "");

  drives.WriteFile("C:\\FARM\\B.API", "b");
  EXPECT_EQ(plat::FindFile("C:\\FARM\\B.API"), "C:\\FARM\\B.API");
  fs::rename(drives.Host('C') / "FARM" / "A.API", drives.Host('C') / "FARM" / "a.api.old");
  EXPECT_EQ(plat::FindFile("C:\\FARM\\A.API"), "");
  fs::remove(drives.Host('C') / "FARM" / "B.API");
  EXPECT_EQ(plat::FindFile("C:\\FARM\\B.API"), "");
  // A directory the user may no longer read is not read from what was kept.
  fs::permissions(drives.Host('C').parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(drives.Host('C'), fs::perms::all);
  fs::permissions(drives.Host('C') / "FARM", fs::perms::none);
  EXPECT_EQ(ErrorAsNobody([] { plat::FindFile("C:\\FARM\\X.API"); }), plat::err::kPermissionDenied);
  fs::permissions(drives.Host('C') / "FARM", fs::perms::owner_all);
}

// A reading kept for a user who may read the directory does not serve one who
// may not: the directory's times do not tell that, the user's rights do.
TEST(Drives, AKeptReadingServesOnlyWhoMayReadTheDirectory) {
  if (!testsupport::IsRoot()) {
    GTEST_SKIP() << "needs root: a second user who may not read a directory the first "
                    "may, without the directory changing";
  }
  TempDrives drives("C");
  drives.WriteFile("C:\\FARM\\A.API", "a");
  fs::permissions(drives.Host('C').parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(drives.Host('C'), fs::perms::all);
  fs::permissions(drives.Host('C') / "FARM", fs::perms::owner_all);  // root's alone
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));      // settled
  EXPECT_EQ(plat::FindFile("C:\\FARM\\A.API"), "C:\\FARM\\A.API");   // read and kept
  EXPECT_EQ(ErrorAsNobody([] { plat::FindFile("C:\\FARM\\A.API"); }), plat::err::kPermissionDenied);
}

TEST(Drives, InjectedFaultsRaiseThatManyTimes) {
  TempDrives drives("C");
  drives.MakeDir("C:\\FARM");
  plat::InjectFault(plat::FaultPoint::ChangeDrive, plat::err::kDiskNotReady, 2);
  EXPECT_EQ(ErrorOf([] { plat::ChangeDrive("C"); }), plat::err::kDiskNotReady);
  EXPECT_EQ(ErrorOf([] { plat::ChangeDrive("C"); }), plat::err::kDiskNotReady);
  EXPECT_EQ(ErrorOf([] { plat::ChangeDrive("C"); }), 0);
  plat::InjectFault(plat::FaultPoint::ChangeDirectory, plat::err::kDiskMedia);
  plat::InjectFault(plat::FaultPoint::DeleteFile, plat::err::kPermissionDenied);
  plat::ClearFaults();
  EXPECT_EQ(ErrorOf([] { plat::ChangeDirectory("FARM"); }), 0);
}

TEST(Environment, KeptApartFromTheHostEnvironment) {
  TempDrives drives("C");
  const std::string hostPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  plat::SetEnvironment("PATH=C:\\RAV");
  EXPECT_EQ(plat::Environment("PATH"), "C:\\RAV");
  EXPECT_EQ(plat::Environment("path"), "C:\\RAV");
  plat::SetEnvironment("path=C:\\");
  EXPECT_EQ(plat::Environment("PATH"), "C:\\");
  EXPECT_EQ(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "", hostPath);
  plat::SetEnvironment("PATH=");
  EXPECT_EQ(plat::Environment("PATH"), "");
  EXPECT_EQ(plat::Environment("NOSUCH"), "");
}

}  // namespace

namespace {

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A drive mapped read-only refuses every write with 70, whatever the host
// allows (the directory here is writable), also through a link from a
// drive that is not; it reads as any other.
TEST(Drives, ADriveMappedReadOnlyRefusesEveryWrite) {
  TempDrives drives("CZ");
  const fs::path z = drives.Host('Z');
  drives.WriteFile("Z:\\X.DAT", "x");
  testsupport::MakeDataFile(z, {toudat::MakeRow(1, 1, 1, "one", 1, 0)});
  fs::create_directory_symlink(z, drives.Host('C') / "ZLINK");
  plat::SetDriveMap({{'C', drives.Host('C')}, {'Z', z}}, {'z'});
  EXPECT_EQ(plat::ReadOnlyDrives(), std::set<char>{'Z'});
  const std::string before = Contents(z / "TOU.DAT");
  const struct {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"delete", [] { plat::DeleteFile("Z:\\X.DAT"); }},
      {"a file to be made", [] { plat::HostPathForWriting("Z:\\NEW.DAT"); }},
      {"the data file",
       [] { plat::isam::OpenTable("Z:\\TOU.DAT", rav::kCashBookTable, 1, rav::CashBookLayout()); }},
      {"the data file through a link from C:",
       [] {
         plat::isam::OpenTable("C:\\ZLINK\\TOU.DAT", rav::kCashBookTable, 1, rav::CashBookLayout());
       }},
      {"a host write",
       [] {
         const int e = plat::host::Current().AppendToFile(plat::HostPath("Z:\\X.DAT"), "y");
         if (e != 0) plat::host::RaiseHostError(e, plat::host::Names::kFile, "X.DAT");
       }},
      {"a host write through a link from C:",
       [] {
         const int e = plat::host::Current().AppendToFile(plat::HostPath("C:\\ZLINK\\X.DAT"), "y");
         if (e != 0) plat::host::RaiseHostError(e, plat::host::Names::kFile, "X.DAT");
       }},
      {"a host removal through a link from C:",
       [] {
         const int e = plat::host::Current().Remove(plat::HostPath("C:\\ZLINK\\X.DAT"));
         if (e != 0) plat::host::RaiseHostError(e, plat::host::Names::kFile, "X.DAT");
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.write), plat::err::kPermissionDenied) << c.what;
    plat::isam::CloseTable(1);
  }
  EXPECT_EQ(Contents(z / "X.DAT"), "x");
  EXPECT_EQ(Contents(z / "TOU.DAT"), before);
  EXPECT_FALSE(fs::exists(z / "NEW.DAT"));
  EXPECT_FALSE(fs::exists(z / "TOU.DAT-journal"));
  // Read as any other drive.
  EXPECT_EQ(plat::FindFile("Z:\\X.DAT"), "Z:\\X.DAT");
  plat::OpenInput("Z:\\X.DAT", 1);
  EXPECT_EQ(plat::ReadItem(1), "x");
  plat::CloseFile(1);
}

// The flag comes with the setting (":ro" after the letter) and goes on with
// the chained state; an old setting reads as before.
TEST(Drives, TheReadOnlyFlagComesWithTheSettingAndTheChainedState) {
  TempDrives drives("CZ");
  const std::string setting =
      "C=" + drives.Host('C').string() + ";z:ro=" + drives.Host('Z').string();
  ::setenv("DOSPLAT_DRIVES", setting.c_str(), 1);
  plat::ResetDosForTests();
  EXPECT_EQ(plat::ReadOnlyDrives(), std::set<char>{'Z'});
  EXPECT_EQ(plat::DriveMap().at('Z'), drives.Host('Z'));
  const std::string chained = plat::detail::EncodeChainState(plat::detail::State(), {});
  ::setenv("DOSPLAT_DRIVES", ("C=" + drives.Host('C').string()).c_str(), 1);
  plat::ResetDosForTests();
  EXPECT_TRUE(plat::ReadOnlyDrives().empty());
  ::setenv("DOSPLAT_STATE", chained.c_str(), 1);
  plat::ResetDosForTests();
  EXPECT_EQ(plat::ReadOnlyDrives(), std::set<char>{'Z'});
  EXPECT_EQ(ErrorOf([] { plat::DeleteFile("Z:\\X.DAT"); }), plat::err::kPermissionDenied);
  ::unsetenv("DOSPLAT_STATE");
  ::unsetenv("DOSPLAT_DRIVES");
  plat::ResetDosForTests();
}

}  // namespace
