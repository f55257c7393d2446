// Every text STARTCHK shows, in one table: written once in UTF-8 (texts.cpp),
// converted to Shift-JIS at the first use and kept.
#pragma once

#include <string>

namespace startchk {

enum class Text {
  kEscLaunches,  // a report that would retry: ESC starts the main program instead
  // The banner and the path line.
  kBannerTitle,
  kBannerSubtitle,
  kChecking,
  kPathLabel,
  // The report of an index dropped.
  kRepaired,
  kDroppedBefore,
  kDroppedAfter,
  kHitAnyKey,
  // The launch of the main program.
  kLaunching,
  kCannotLaunch,
  // The error reports.
  kEngineNotResident,
  kNeedsRepair,
  kWriteProtected,
  kNotReady,
  kUnexpectedError,
  kCount
};

// The text in Shift-JIS.
const std::string& TextOf(Text id);

}  // namespace startchk
