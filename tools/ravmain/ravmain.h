// ravmain: a stand-in for the bookkeeping package's main program RAV.EXE.
// It fills the hand-over block when started from a shell, keeps the block it
// received when reached by chaining, and offers a menu that chains to the
// importer and the start-up check and shows the latest economic cash-book rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cashbook.h"
#include "shared/handover.h"
#include "tools/common/common.h"

namespace ravmain {

// The stand-in's own settings file, beside RAV.DER: lines "key=value" with
// the keys era, year and owner; lines starting with ';' or '#' are comments.
// The file may be UTF-8 or Shift-JIS (a file that is not valid UTF-8 is taken
// as Shift-JIS).
inline constexpr std::string_view kSettingsFile = ravtools::kMainProgramSettings;

struct Settings {
  std::string era;  // Shift-JIS
  std::int16_t year = 0;
  std::string owner;  // Shift-JIS
};

using ravtools::Trim;

// Settings from the text of RAVMAIN.INI; unknown keys are ignored, a missing
// key keeps its empty value.
Settings ParseSettings(std::string_view fileBytes);

// True when no program chained here (the COMMON block is empty).
bool StartedFromShell();

// Fills the block as the main program does on its own start: DataDirectory
// from item 1 of RAV.DER in the current DOS directory (left empty when the
// file is absent), FiscalEra, FiscalYear and OwnerName from RAVMAIN.INI
// (blank and 0 when the file is absent).
void FillFromShell(rav::HandOverBlock& block);

// The economic cash book's rows with the highest NO (noidx order), at most
// `count`, in ascending order. Raises the store's errors.
std::vector<rav::CashBookRow> LatestEconomicRows(const std::string& dataDirectory, int count);

// The whole program. Started from a shell it fills the block and, when
// STARTCHK.EXE stands in its directory, chains to it first (the start-up check
// runs ahead of the main program and chains back here). Then the menu, until
// ESC or Q.
void RunRavMain();

}  // namespace ravmain
