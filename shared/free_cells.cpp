/*
 * Names the screens and reads the switch for plain mode.
 */
#include "shared/free_cells.h"

#include <cstdlib>
#include <string_view>

namespace rav::cells {

std::string_view NameOf(Screen screen) {
  switch (screen) {
    case Screen::kOpening:
      return "opening screen";
    case Screen::kChooser:
      return "file chooser";
    case Screen::kReview:
      return "review page";
    case Screen::kStartCheck:
      return "STARTCHK";
    case Screen::kReports:
      return "start-up reports";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// Unset, empty and "0" mean off; any other value, even "no", means on.
bool Plain() {
  const char* value = std::getenv("RAV_PLAIN");
  if (value == nullptr) return false;
  const std::string_view v(value);
  return !v.empty() && v != "0";
}

}  // namespace rav::cells
