// The hand-over block: the variables one program leaves for the next when it
// chains to it. Slots are matched by position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rav {

struct HandOverBlock {
  std::string DataDirectory;            // slot 1, variable-length; ends in a backslash
  std::array<char, 4> FiscalEra{};      // slot 2
  std::int16_t FiscalYear = 0;          // slot 3
  std::array<char, 16> OwnerName{};     // slot 4
  std::int16_t ReturnCode = 0;          // slot 5
  std::array<std::uint8_t, 2> Slot6{};  // slot 6, declared by the importer only
  std::array<std::uint8_t, 4> Slot7{};  // slot 7, declared by the start-up check only
};

// Bytes of the stored form as each program declares it (a variable-length
// text counts 4 bytes there).
inline constexpr int kImporterBlockBytes = 30;
inline constexpr int kStartCheckBlockBytes = 34;

// The process's block: decoded from plat::CommonBlock() at first use (all
// slots empty when the program was started from a shell) and written back
// before every chain, so that every slot a program does not write arrives
// as it came.
HandOverBlock& HandOver();

// Encoding carried in the COMMON block; Decode raises 90 on bytes it cannot read.
std::string EncodeHandOver(const HandOverBlock& block);
HandOverBlock DecodeHandOver(std::string_view bytes);

}  // namespace rav
