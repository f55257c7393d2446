// The test-only reset: every piece of the platform's process-wide state back
// to its start, as in a fresh process.
#include "platform/testing/reset.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/store/isam.h"
#include "platform/testing/faults.h"
#include "tests/support/drives.h"

namespace {

using testsupport::ErrorOf;
using testsupport::TempDrives;

TEST(ResetAll, PutsEveryServiceBackToItsStart) {
  TempDrives drives("CD");
  drives.WriteFile("C:\\FARM\\A.TXT", "a,b");
  // State of every kind, as a case might leave it.
  plat::ChangeDirectory("C:\\FARM");
  plat::ChangeDrive("D");
  plat::SetEnvironment("PATH=C:\\DOS");
  plat::CommonBlock() = "block";
  plat::OpenInput("C:\\FARM\\A.TXT", 1);
  plat::InjectFault(plat::FaultPoint::ChangeDrive, plat::err::kDiskNotReady);
  plat::SetVolumeLabel('C', "LABEL");
  std::array<std::uint8_t, 44> record{};
  plat::Registers regs;
  regs.ax = 0x1A00;
  regs.dsdx = record.data();
  plat::DosCall(0x21, regs);
  plat::isam::SetEngineResident(false);
  plat::UseScriptedKeys({"x"});
  plat::PrintText("on the screen");

  plat::testing::ResetAll();

  // Started from a shell without settings: drive C: is the working directory.
  EXPECT_EQ(plat::DriveMap(),
            (std::map<char, std::filesystem::path>{{'C', std::filesystem::current_path()}}));
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");
  EXPECT_EQ(plat::Environment("PATH"), "");
  EXPECT_EQ(plat::CommonBlock(), "");
  EXPECT_EQ(ErrorOf([] { plat::ReadItem(1); }), plat::err::kBadFileNumber);
  EXPECT_EQ(ErrorOf([] { plat::ChangeDrive("C"); }), 0);
  regs.ax = 0x4E00;  // find first without a record set
  regs.dsdx = const_cast<char*>("*.*");
  EXPECT_EQ(ErrorOf([&] { plat::DosCall(0x21, regs); }), plat::err::kIllegalFunctionCall);
  EXPECT_EQ(plat::Screen().Utf8(1, 1, 13), std::string(13, ' '));

  plat::SetDriveMap({{'C', drives.Host('C')}});
  regs.ax = 0x1A00;
  regs.dsdx = record.data();
  plat::DosCall(0x21, regs);
  regs.ax = 0x4E00;
  regs.cx = 0x08;  // the label alone: none is left
  regs.dsdx = const_cast<char*>("C:\\*.*");
  plat::DosCall(0x21, regs);
  EXPECT_EQ(regs.ax, 2);  // no file
  EXPECT_NE(
      ErrorOf([] {
        plat::isam::OpenTable("C:\\FARM\\A.TXT", "T", 1, {{"NO", plat::isam::FieldType::Int16, 2}});
      }),
      plat::err::kFeatureUnavailable);
}

}  // namespace
