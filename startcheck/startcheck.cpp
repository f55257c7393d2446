#include "startcheck/startcheck.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/free_cells.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/texts.h"
#include "startcheck/texts.h"

namespace startchk {

std::array<std::string, 9> ReportNames;
std::int16_t CurrentStep = 0;
std::int16_t RetryFlag = 0;

namespace {

// The name step `k` (1 to 9) reports: the name it drops, but step 1 drops
// "prnidx" and names it in upper case.
std::string ReportName(int k) {
  std::string name(rav::kLeftoverIndexes[static_cast<std::size_t>(k - 1)]);
  if (k == 1) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

constexpr std::string_view kMainProgram = "rav.exe";
constexpr int kMessageRow = 18;
constexpr int kMessageColumn = 5;

std::function<void(const plat::ScreenModel&)> launchHook;

// White on black, and the cyan of the path and the reports.
constexpr plat::ColourPair kNormal{7, 0};
constexpr plat::ColourPair kHighlight{5, 0};

void Print(Text text, bool lineEnd = false) { plat::PrintText(TextOf(text), lineEnd); }

void ShowBanner() {
  plat::ClearScreen();
  plat::MoveCursor(4, 20);
  Print(Text::kBannerTitle, true);
  plat::MoveCursor(6, 40);
  Print(Text::kBannerSubtitle);
  plat::MoveCursor(10, 15);
  Print(Text::kChecking);
  plat::MoveCursor(16, 10);
  plat::PrintText(std::string(55, ' '));
}

std::string DataFilePath() {
  return rav::HandOver().DataDirectory + std::string(rav::kDataFileName);
}

void ShowPathLine() {
  RetryFlag = kNoRetry;
  plat::MoveCursor(16, 4);
  Print(Text::kPathLabel);
  plat::SetColour(kHighlight);
  plat::PrintText(rav::HandOver().DataDirectory);
  plat::PrintText(rav::kDataFileName);
  plat::SetColour(kNormal);
  for (std::size_t i = 0; i < ReportNames.size(); ++i)
    ReportNames[i] = ReportName(static_cast<int>(i) + 1);
}

void ShowLaunchMessage() {
  plat::ResetOutputWindow();
  plat::MoveCursor(kMessageRow, kMessageColumn);
  Print(Text::kLaunching);
  plat::SetColour(kNormal);
}

[[noreturn]] void Launch() {
  if (launchHook) launchHook(plat::Screen());
  plat::Present();
  plat::ResetOutputWindow();
  plat::CloseAll();
  plat::ClearScreen();
  plat::ChainTo(kMainProgram);
}

// The launch after an error report failed too: there is nothing left to try.
[[noreturn]] void EndAfterFailedLaunch(int number) {
  plat::MoveCursor(kMessageRow, kMessageColumn);
  plat::PrintText(std::string(50, ' '));
  plat::MoveCursor(kMessageRow, kMessageColumn);
  Print(Text::kCannotLaunch);
  plat::PrintInteger(number);
  Print(Text::kHitAnyKey);
  plat::WaitKey();
  throw LaunchFailed(number);
}

// Shows the message of an error other than an index not found at row 18;
// returns the columns
// it took. A report after which the run would retry says that ESC starts the
// main program instead.
int ReportError(int number) {
  plat::MoveCursor(kMessageRow, kMessageColumn);
  const bool additions = rav::cells::Additions();
  const std::string escLaunches = additions ? TextOf(Text::kEscLaunches) : std::string();
  std::string shown;
  switch (number) {
    case plat::err::kFeatureUnavailable:
      shown = TextOf(Text::kEngineNotResident);
      break;
    case plat::err::kNeedsRepair:
      shown = TextOf(Text::kNeedsRepair);
      break;
    case plat::err::kPermissionDenied:
      shown = TextOf(Text::kWriteProtected) + escLaunches;
      RetryFlag = kRetry;
      break;
    case plat::err::kDiskNotReady:
    case plat::err::kDeviceUnavailable:
      shown = TextOf(Text::kNotReady) + escLaunches;
      RetryFlag = kRetry;
      break;
    default: {
      // PrintInteger's form, then the words for the number.
      const std::string digits =
          std::to_string(number < 0 ? -static_cast<long long>(number) : number);
      shown = TextOf(Text::kUnexpectedError) + (number < 0 ? "-" : " ") + digits + " ";
      if (additions) shown += rav::ErrorWords(number);
      break;
    }
  }
  plat::PrintText(shown, true);
  return static_cast<int>(shown.size());
}

// Where the run goes on: the path line (which opens the table), the drop of
// step `nextStep`, the launch message, or the launch itself.
enum class Resume { kPathLine, kDrops, kLaunchMessage, kLaunch };

}  // namespace

LaunchFailed::LaunchFailed(int number)
    : std::runtime_error("rav.exe could not be started (error " + std::to_string(number) + ")"),
      number_(number) {}

void WatchLaunch(std::function<void(const plat::ScreenModel&)> hook) {
  launchHook = std::move(hook);
}

void ReportDeletion(int step) {
  plat::PrintText("", true);
  plat::MoveCursor(12, 5);
  plat::SetColour(kHighlight);
  Print(Text::kRepaired);
  plat::MoveCursor(13, 5);
  Print(Text::kDroppedBefore);
  plat::PrintText(ReportNames.at(static_cast<std::size_t>(step - 1)));
  Print(Text::kDroppedAfter);
  Print(Text::kHitAnyKey);
  plat::WaitKey();
  plat::SetColour(kNormal);
  plat::PrintText("", true);
}

void RunStartCheck() {
  ShowBanner();

  Resume at = Resume::kPathLine;
  int nextStep = 1;
  // The launch gets two tries at most: once on the way through (or after an
  // error report) and once more after its own failure was reported. A launch
  // that fails after that ends the program instead of going round again.
  bool launchAfterReport = false;
  bool launchFailedBefore = false;
  // Channel 1 holds the table: a return to the path line after the open
  // closes it before opening it again.
  bool tableOpen = false;

  for (;;) {
    try {
      if (at == Resume::kPathLine) {
        if (tableOpen) {
          tableOpen = false;
          plat::isam::CloseTable(rav::kCashBookChannel);
        }
        ShowPathLine();
        plat::Present();  // the open may wait for a lock held by another program
        rav::OpenCashBook(DataFilePath(), rav::kCashBookChannel);
        tableOpen = true;
        nextStep = 1;
        at = Resume::kDrops;
      }
      if (at == Resume::kDrops) {
        for (int k = nextStep; k <= 9; ++k) {
          CurrentStep = static_cast<std::int16_t>(k);
          plat::Present();  // a drop may take long on a large data file
          plat::isam::DropIndex(rav::kCashBookChannel,
                                rav::kLeftoverIndexes[static_cast<std::size_t>(k - 1)]);
          ReportDeletion(k);
        }
        at = Resume::kLaunchMessage;
      }
      if (at == Resume::kLaunchMessage) {
        ShowLaunchMessage();
        at = Resume::kLaunch;
      }
      tableOpen = false;  // the launch closes every channel
      Launch();
    } catch (const plat::DosError& e) {
      const int number = e.number();
      plat::SetColour(kHighlight);
      plat::ResetOutputWindow();
      if (at == Resume::kLaunch) {
        if (launchAfterReport || launchFailedBefore) EndAfterFailedLaunch(number);
        launchFailedBefore = true;
      }
      if (number == plat::err::kIndexNotFound) {
        // The normal case: that index is absent. On with the next step.
        nextStep = CurrentStep + 1;
        at = Resume::kDrops;
        continue;
      }
      const int shownWidth = ReportError(number);
      // ESC at a report that would retry gives up the repair and starts the
      // main program, so that no fault of the disk keeps the user here.
      const bool retry = plat::WaitKey() != plat::key::kEsc;
      if (RetryFlag == kRetry && retry) {
        plat::MoveCursor(kMessageRow, kMessageColumn);
        plat::PrintText(std::string(static_cast<std::size_t>(std::max(50, shownWidth)), ' '));
        at = Resume::kPathLine;
        launchAfterReport = false;
      } else {
        at = Resume::kLaunch;
        launchAfterReport = true;
      }
    }
  }
}

}  // namespace startchk
