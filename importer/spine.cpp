#include "importer/spine.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "importer/chooser.h"
#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/import_step.h"
#include "importer/opening.h"
#include "importer/reader.h"
#include "importer/texts.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/texts.h"

namespace stmtimp {
namespace {

constexpr std::string_view kMainProgram = "RAV.EXE";
constexpr int kDisplayMode = 88;
constexpr int kSettingsChannel = 1;
constexpr std::int16_t kNormalReturn = 2;
// Where a report goes when the cursor's row is taken.
constexpr int kReportRow = 21;
constexpr int kReportColumn = 5;

std::array<std::function<void()>, 4> replacedRoutines;

// Where the run stands when an error arrives: in the start-up (from the
// display mode to the data directory), in the state loop, on the normal way
// back to the main program, on
// the way back after an error, or finished because even that way is blocked.
enum class Phase { StartingUp, Looping, Returning, LeavingAfterError, Ended };

// What the handler leaves for the top of the loop: the work that may itself
// fail runs there, inside the handler's reach, and not in the handler.
struct Pending {
  bool closeAll = false;
  bool enterStartDirectory = false;
};

void EnterStartDirectory() {
  plat::ChangeDrive(StartDirectory);
  plat::ChangeDirectory(StartDirectory);
}

[[noreturn]] void ChainToMainProgram() { plat::ChainTo(kMainProgram); }

std::string SettingsPath() {
  const bool atRoot = EndsInBackslash(StartDirectory);
  return StartDirectory + (atRoot ? "" : "\\") + std::string(rav::kSettingsFile);
}

// The start-up after the program data is allocated: the display mode, the
// start directory, the settings file's data directory made current.
void StartUp() {
  plat::SelectDisplayMode(kDisplayMode);
  SelectedEntry = 1;
  StartDirectory = std::string(sjis::TrimRight(plat::CurrentDirectory()));
  BrowsePath = StartDirectory;
  plat::SetEnvironment("PATH=" + StartDirectory);
  plat::ClearScreen();

  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) {
    plat::MoveCursor(10, 2);
    plat::PrintText(TextOf(Text::kNoSettingsFile), true);
    plat::WaitKey();
    ChainToMainProgram();
  }

  plat::MoveCursor(5, 1);
  plat::OpenInput(SettingsPath(), kSettingsChannel);
  rav::HandOver().DataDirectory = plat::ReadItem(kSettingsChannel);
  plat::ReadItem(kSettingsChannel);  // item 2 belongs to the main program
  plat::CloseFile(kSettingsChannel);

  EnteringDataDirectory = kEnteringDataDirectory;
  SelectedEntry = 1;
  const std::string& data = rav::HandOver().DataDirectory;
  plat::ChangeDrive(data.substr(0, 1));
  BrowsePath = EndsInBackslash(data) && data.size() > 3 ? data.substr(0, data.size() - 1) : data;
  plat::ChangeDirectory(BrowsePath);
  EnteringDataDirectory = kNotEntering;
  ImporterState = state::kOpeningScreen;
}

void RunRoutine(int state, const std::function<void()>& own) {
  if (replacedRoutines[state]) {
    replacedRoutines[state]();
  } else {
    own();
  }
}

void RunState() {
  switch (ImporterState) {
    case state::kOpeningScreen:
      RunRoutine(state::kOpeningScreen, [] { RunOpeningScreen(); });
      break;
    case state::kChooseFile:
      RunRoutine(state::kChooseFile, [] { ChooseFile(SelectedEntry); });
      break;
    case state::kImportStep:
      RunRoutine(state::kImportStep, [] { RunImportStep(SelectedEntry); });
      break;
    default:  // no routine sets another value; leave rather than loop on it
      ImporterState = state::kBackToMainProgram;
      break;
  }
}

// The normal way back: the start directory current, the return code set.
[[noreturn]] void ReturnToMainProgram() {
  EnterStartDirectory();
  rav::HandOver().ReturnCode = kNormalReturn;
  ChainToMainProgram();
}

void ShowMessage(int row, int column, Text text) {
  plat::MoveCursor(row, column);
  plat::SetColour(colours::kMessage);
  plat::PrintText(TextOf(text));
}

// What a report that repeats offers besides any key: ESC leaves, and in the
// import step F1 goes back to the chooser.
std::string WaysOut(Phase phase) {
  if (phase != Phase::Looping) return "";
  const std::string& gap = TextOf(Text::kReportGap);
  std::string ways = gap + TextOf(Text::kEscQuits);
  if (ImporterState == state::kImportStep) ways += gap + TextOf(Text::kF1Back);
  return ways;
}

// True when a report of `width` columns fits at the cursor: the cells from
// there to the end of the row hold nothing, and the current colours are not
// those of a title or key bar (a background other than black).
bool FitsAtCursor(std::size_t width) {
  const plat::ScreenModel& s = plat::Screen();
  const int row = s.CursorRow();
  const int first = s.CursorColumn();
  if (s.Background() != 0) return false;
  if (first + static_cast<int>(width) - 1 > plat::ScreenModel::kCols) return false;
  for (int c = first; c <= plat::ScreenModel::kCols; ++c) {
    const plat::Cell& cell = s.At(row, c);
    if (cell.half != 0 || cell.byte != ' ' || cell.bg != 0) return false;
  }
  return true;
}

// An error number without a message of its own: the number with its words.
// It stands at the cursor as the screen left it when it fits there; after a
// title (the opening screen's) or a key bar (row 25), or where it would run
// into text or past the row, it goes on a row of its own, so that it neither
// colours into a title nor scrolls the screen with its line end.
void ShowNumber(int number, Phase phase) {
  const std::string report = rav::NumberWithWords(number) + WaysOut(phase);
  if (!FitsAtCursor(report.size())) {
    plat::MoveCursor(kReportRow, 1);
    plat::SetColour(colours::kNormal);
    plat::PrintText(std::string(plat::ScreenModel::kCols, ' '));
    plat::MoveCursor(kReportRow, kReportColumn);
    plat::SetColour(colours::kMessage);
  }
  plat::PrintText(report, true);
}

// The program-wide handler. Every report waits for a key, so an error that
// recurs each time its state runs never spins; ESC at that key leaves through
// the normal way back, and F1 at a report of the import step goes back to the
// chooser.
// An error of the start-up returns to the main program after the key, and an
// error on the way back to the main program ends the run.
Phase HandleError(int number, Phase phase, Pending& pending) {
  bool restore = true;
  bool leave = false;
  switch (number) {
    case plat::err::kDiskNotReady:
      ShowMessage(21, 25, Text::kDiskNotReady);
      plat::PrintText(WaysOut(phase));
      break;
    case plat::err::kPathNotFound:
      ShowMessage(21, 25, Text::kPathNotFound);
      plat::PrintText(WaysOut(phase));
      restore = EnteringDataDirectory == kEnteringDataDirectory;
      break;
    case plat::err::kIndexNotFound:
      ShowMessage(21, 5, Text::kBadDataFile);
      leave = true;
      break;
    default:
      ShowNumber(number, phase);
      pending.closeAll = true;
      break;
  }
  const std::string key = plat::WaitKey();

  if (phase == Phase::Returning || phase == Phase::LeavingAfterError) return Phase::Ended;
  if (leave || phase == Phase::StartingUp) return Phase::LeavingAfterError;
  if (key == plat::key::kEsc) {
    // The way back makes the start directory current itself.
    ImporterState = state::kBackToMainProgram;
    return Phase::Looping;
  }
  if (key == plat::key::kF1 && ImporterState == state::kImportStep) {
    ImporterState = state::kChooseFile;
  }
  pending.enterStartDirectory = restore;
  return Phase::Looping;
}

}  // namespace

void ReplaceStateRoutine(int state, std::function<void()> routine) {
  replacedRoutines.at(static_cast<std::size_t>(state)) = std::move(routine);
}

void RunImporter() {
  AllocateProgramData();
  Phase phase = Phase::StartingUp;
  Pending pending;
  int blockedBy = 0;
  while (phase != Phase::Ended) {
    try {
      if (std::exchange(pending.closeAll, false)) plat::CloseAll();
      if (std::exchange(pending.enterStartDirectory, false)) EnterStartDirectory();
      switch (phase) {
        case Phase::StartingUp:
          StartUp();
          phase = Phase::Looping;
          break;
        case Phase::Looping:
          if (ImporterState == state::kBackToMainProgram) {
            phase = Phase::Returning;
          } else {
            RunState();
          }
          break;
        case Phase::Returning:
          ReturnToMainProgram();
        case Phase::LeavingAfterError:
          if (!StartDirectory.empty()) EnterStartDirectory();
          ChainToMainProgram();
        case Phase::Ended:
          break;
      }
    } catch (const plat::DosError& e) {
      phase = HandleError(e.number(), phase, pending);
      blockedBy = e.number();
    }
  }
  // Reported and acknowledged already; the program ends on it.
  plat::Raise(blockedBy, "the way back to the main program failed");
}

}  // namespace stmtimp
