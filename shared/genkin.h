// Access constants for the cash-book table GENKIN of TOU.DAT.
#pragma once

#include <array>
#include <string_view>

namespace rav {

inline constexpr std::string_view kDataFileName = "TOU.DAT";
inline constexpr std::string_view kCashBookTable = "GENKIN";
inline constexpr int kCashBookChannel = 1;
inline constexpr std::string_view kNoIndex = "noidx";
inline constexpr std::string_view kGenIndex = "genidx";
// The field that names a row's book.
inline constexpr std::string_view kBookField = "GAM";
// The economic cash book's name as GAM holds it: "経済出納簿" in Shift-JIS,
// exactly the 10 bytes of the field (converted once).
std::string_view EconomicBook();
// Indexes that must not exist in GENKIN; the start-up check drops them.
inline constexpr std::array<std::string_view, 9> kLeftoverIndexes = {
    "prnidx", "TUKIDX", "BUMIDX", "KAMIDX", "BIKIDX", "TEKIDX", "CHKIDX", "BUIDX", "kodidx"};
inline constexpr std::string_view kSettingsFile = "RAV.DER";

}  // namespace rav
