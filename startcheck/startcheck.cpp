#include "startcheck/startcheck.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/text/sjis.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/texts.h"

namespace startchk {

std::array<std::string, 9> ReportNames;
std::int16_t CurrentStep = 0;
std::int16_t RetryFlag = 0;

namespace {

// Step 1 drops "prnidx" but names it in upper case; every other step shows
// the name it drops.
constexpr std::array<std::string_view, 9> kReportNames = {
    "PRNIDX", "TUKIDX", "BUMIDX", "KAMIDX", "BIKIDX", "TEKIDX", "CHKIDX", "BUIDX", "kodidx"};

constexpr std::string_view kMainProgram = "rav.exe";
constexpr int kMessageRow = 18;
constexpr int kMessageColumn = 5;

std::function<void(const plat::ScreenModel&)> launchHook;

// The texts are written here in UTF-8 and shown in Shift-JIS.
void Print(std::string_view utf8, bool lineEnd = false) {
  plat::PrintText(sjis::FromUtf8(utf8), lineEnd);
}

void ShowBanner() {
  plat::ClearScreen();
  plat::MoveCursor(4, 20);
  Print("ＲＡＶ農業簿記　Ver05-4/1", true);
  plat::MoveCursor(6, 40);
  Print("農業簿記システム　データ保守");
  plat::MoveCursor(10, 15);
  Print("データファイルのチェック中");
  plat::MoveCursor(16, 10);
  plat::PrintText(std::string(55, ' '));
}

std::string DataFilePath() {
  return rav::HandOver().DataDirectory + std::string(rav::kDataFileName);
}

void ShowPathLine() {
  RetryFlag = 0;
  plat::MoveCursor(16, 4);
  Print("TOU.DATのパス　");
  plat::SetColour(5, 0);
  plat::PrintText(rav::HandOver().DataDirectory);
  plat::PrintText(rav::kDataFileName);
  plat::SetColour(7, 0);
  for (std::size_t i = 0; i < ReportNames.size(); ++i)
    ReportNames[i] = std::string(kReportNames[i]);
}

void ShowLaunchMessage() {
  plat::ResetOutputWindow();
  plat::MoveCursor(kMessageRow, kMessageColumn);
  Print("ＲＡＶ農業簿記の起動         ");
  plat::SetColour(7, 0);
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
  Print("ＲＡＶ農業簿記を起動できません");
  plat::PrintInteger(number);
  Print("(hit any key)");
  plat::WaitKey();
  throw LaunchFailed(number);
}

// The texts beyond the specified ones.
enum class Text { kEscLaunches, kCount };
const std::string& TextOf(Text id) {
  static const rav::TextTable<Text> table({"　ESC=修復せずに起動"});
  return table[id];
}

// Shows the message of an error that is not 83 at row 18; returns the columns
// it took. A report after which the run would retry says that ESC starts the
// main program instead.
int ReportError(int number) {
  plat::MoveCursor(kMessageRow, kMessageColumn);
  std::string shown;
  switch (number) {
    case plat::err::kFeatureUnavailable:
      shown = sjis::FromUtf8("ISAMENG.EXE が常駐しておりません。常駐して下さい");
      break;
    case plat::err::kNeedsRepair:
      shown = sjis::FromUtf8("データファイルに問題があります。ＲＡＶメインで修復措置をして下さい");
      break;
    case plat::err::kPermissionDenied:
      shown = sjis::FromUtf8("ファイル、ディスクが書込み禁止です") + TextOf(Text::kEscLaunches);
      RetryFlag = -1;
      break;
    case plat::err::kDiskNotReady:
    case plat::err::kDeviceUnavailable:
      shown = sjis::FromUtf8("ドライブ、ディスクが準備されておりません") +
              TextOf(Text::kEscLaunches);
      RetryFlag = -1;
      break;
    default:
      shown = sjis::FromUtf8("予期しないエラーです") + rav::NumberWithWords(number);
      break;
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
  plat::SetColour(5, 0);
  Print("データファイル　TOU.DATに問題があり修復しました");
  plat::MoveCursor(13, 5);
  Print("TOU.DATの　");
  plat::PrintText(ReportNames.at(static_cast<std::size_t>(step - 1)));
  Print("　を削除しました   ");
  Print("(hit any key)");
  plat::WaitKey();
  plat::SetColour(7, 0);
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
        plat::isam::OpenTable(DataFilePath(), rav::kCashBookTable, rav::kCashBookChannel,
                              rav::CashBookLayout());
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
      plat::SetColour(5, 0);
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
      if (RetryFlag == -1 && retry) {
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
