// The process's hand-over block: read from the COMMON block at first use and
// written back before a chain. Each case runs in a child process of its own,
// since the block is decoded once per process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/dos/chain.h"
#include "platform/dos/error.h"
#include "shared/handover.h"
#include "tests/support/child.h"
#include "tests/support/drives.h"

namespace {

// Runs `body` in a child; the child's failures come back as its exit status.
void InChild(const std::function<void()>& body) {
  EXPECT_EQ(testsupport::InChild([&] {
              body();
              return ::testing::Test::HasFailure() ? 1 : 0;
            }),
            0);
}

// Chains (intercepted) and gives what the next program would receive.
rav::HandOverBlock PassedOn() {
  const plat::HookHandle intercept = plat::InterceptChain([](const std::string&) {});
  try {
    plat::ChainTo("RAV.EXE");
  } catch (const plat::ChainIntercepted&) {
  }
  return rav::DecodeHandOver(plat::CommonBlock());
}

TEST(HandOverProcess, StartedFromAShellEverySlotIsEmpty) {
  InChild([] {
    plat::CommonBlock().clear();
    rav::HandOverBlock& b = rav::HandOver();
    EXPECT_EQ(b.DataDirectory, "");
    EXPECT_EQ(b.FiscalYear, 0);
    EXPECT_EQ(b.OwnerName, (std::array<char, 16>{}));
    EXPECT_EQ(b.Slot7, (std::array<std::uint8_t, 4>{}));
    b.ReturnCode = 2;
    EXPECT_EQ(PassedOn().ReturnCode, 2);
  });
}

TEST(HandOverProcess, SlotsTheProgramDoesNotWriteArriveAsTheyCame) {
  InChild([] {
    rav::HandOverBlock in;
    in.DataDirectory = "C:\\FARM\\DATA\\";
    std::memcpy(in.FiscalEra.data(), "\x97\xDF\x98\x61", 4);
    in.FiscalYear = 6;
    std::memcpy(in.OwnerName.data(), "OWNER           ", 16);
    in.ReturnCode = 7;
    in.Slot6 = {1, 2};
    in.Slot7 = {3, 4, 5, 6};
    plat::CommonBlock() = rav::EncodeHandOver(in);

    rav::HandOver().ReturnCode = 2;  // all the importer writes on its way out
    rav::HandOverBlock expected = in;
    expected.ReturnCode = 2;
    EXPECT_EQ(plat::CommonBlock(), rav::EncodeHandOver(in));  // not yet written back
    EXPECT_EQ(rav::EncodeHandOver(PassedOn()), rav::EncodeHandOver(expected));
  });
}

TEST(HandOverProcess, ABlockThatDoesNotDecodeIsRefused) {
  InChild([] {
    plat::CommonBlock() = "\x01garbage";
    EXPECT_EQ(testsupport::ErrorOf([] { rav::HandOver(); }), plat::err::kBadHandOver);
  });
}

}  // namespace
