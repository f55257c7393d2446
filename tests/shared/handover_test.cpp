/*
 * Checks the byte encoding of the hand-over block in three ways. Sample blocks go through
 * EncodeHandOver and DecodeHandOver and must come back equal, slot by slot. The same blocks are
 * held against fixed hex text in both directions, which catches a layout change made alike on both
 * sides that a round trip would miss. Damaged encodings must raise kBadHandOver.
 */
#include "shared/handover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos/error.h"
#include "tests/support/drives.h"

namespace {

rav::HandOverBlock FullBlock() {
  rav::HandOverBlock b;
  b.DataDirectory = "C:\\FARM\\\x83\x66\x81\x5B\x83\x5E\\";  // a Shift-JIS name with 0x5C seconds
  std::memcpy(b.FiscalEra.data(), "\x97\xDF\x98\x61", 4);
  b.FiscalYear = 6;
  // The explicit count of 16 carries the NUL after OWNER and the trailing spaces; a copy that
  // stopped at the NUL would lose NAME.
  std::memcpy(b.OwnerName.data(), "OWNER\0NAME      ", 16);
  b.ReturnCode = -1;
  b.Slot6 = {0x00, 0xFF};
  b.Slot7 = {0xDE, 0xAD, 0x00, 0x01};
  return b;
}

// EXPECT rather than ASSERT lets one run report each slot that differs.
void ExpectSame(const rav::HandOverBlock& a, const rav::HandOverBlock& b) {
  EXPECT_EQ(a.DataDirectory, b.DataDirectory);
  EXPECT_EQ(a.FiscalEra, b.FiscalEra);
  EXPECT_EQ(a.FiscalYear, b.FiscalYear);
  EXPECT_EQ(a.OwnerName, b.OwnerName);
  EXPECT_EQ(a.ReturnCode, b.ReturnCode);
  EXPECT_EQ(a.Slot6, b.Slot6);
  EXPECT_EQ(a.Slot7, b.Slot7);
}

TEST(HandOverEncoding, EverySlotArrivesAsItCame) {
  const rav::HandOverBlock full = FullBlock();
  ExpectSame(rav::DecodeHandOver(rav::EncodeHandOver(full)), full);
  const rav::HandOverBlock empty;
  ExpectSame(rav::DecodeHandOver(rav::EncodeHandOver(empty)), empty);
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a negative char would index before the start of kDigits; 0x83 gives "83".
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string FromHex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time; an odd last digit would be dropped without an error.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The stored form byte for byte: version 1, the length of DataDirectory
// (32 bits, little-endian) and its bytes, then the fixed slots in order,
// integers 16 bits little-endian.
TEST(HandOverEncoding, GoldenBytes) {
  const struct {
    const char* name;
    rav::HandOverBlock block;
    std::string hex;
  } cases[] = {
      {"Full", FullBlock(),
       "01"
       "0f000000"
       "433a5c4641524d5c8366815b835e5c"    // "C:\FARM\データ\" in Shift-JIS
       "97df9861"                          // FiscalEra
       "0600"                              // FiscalYear 6
       "4f574e4552004e414d45202020202020"  // OwnerName
       "ffff"                              // ReturnCode -1
       "00ff"                              // Slot6
       "dead0001"},                        // Slot7
      {"Empty", rav::HandOverBlock{},
       "01"
       "00000000"
       "00000000"
       "0000"
       "00000000000000000000000000000000"
       "0000"
       "0000"
       "00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(rav::EncodeHandOver(c.block)), c.hex);
    // Decodes the written hex, not the encoder's output, so the decoder is checked on its own.
    ExpectSame(rav::DecodeHandOver(FromHex(c.hex)), c.block);
  }
}

TEST(HandOverEncoding, BytesThatDoNotDecodeRaise90) {
  const std::string good = rav::EncodeHandOver(FullBlock());
  std::string wrongVersion = good;
  wrongVersion[0] = 2;
  std::string longer = good;
  // The length goes from 15 to 16, so 29 bytes remain for the 30 of the fixed slots.
  longer[1] = static_cast<char>(longer[1] + 1);  // claims one byte more of DataDirectory
  std::string huge = good;
  // Byte 4 is the top byte of the little-endian length, making it 0xFF00000F.
  huge[4] = '\xFF';  // a length beyond the bytes there are
  // Covers empty input, a missing last byte, a surplus byte and a version with nothing after it.
  const std::string cases[] = {"",     wrongVersion, good.substr(0, good.size() - 1), good + "x",
                               longer, huge,         std::string(1, '\x01')};
  for (const std::string& bytes : cases) {
    EXPECT_EQ(testsupport::ErrorOf([&] { rav::DecodeHandOver(bytes); }), plat::err::kBadHandOver)
        << bytes.size() << " bytes";
  }
}

}  // namespace
