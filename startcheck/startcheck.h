// STARTCHK, the start-up index check: shows the banner, opens GENKIN of
// TOU.DAT in the data directory of the hand-over block, drops the nine
// leftover indexes (reporting each one it finds), and starts the main program
// rav.exe. It reads the hand-over block and never writes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/console/screen.h"

namespace startchk {

// Program-wide data.
// Report name table: the name shown for each step (position 1 at index 0),
// filled each time the run passes the path line.
extern std::array<std::string, 9> ReportNames;
// The step (1 to 9) under way; the handler goes on with the step after it.
extern std::int16_t CurrentStep;
// kRetry when the error just reported restarts the run at the path line,
// else kNoRetry.
extern std::int16_t RetryFlag;
inline constexpr std::int16_t kRetry = -1;
inline constexpr std::int16_t kNoRetry = 0;

// The whole program. Leaves only by chaining to rav.exe. When the launch fails
// after an error report, or fails a second time, it shows so at row 18, waits
// for a key and throws LaunchFailed.
void RunStartCheck();

// Shows the report for the name at position `step` (1 to 9) of the report
// name table on rows 12 and 13 and returns after a key.
void ReportDeletion(int step);

// The main program could not be started after an error report: the program
// ends (the caller restores the terminal and exits with a non-zero status).
class LaunchFailed : public std::runtime_error {
 public:
  explicit LaunchFailed(int number);
  int number() const noexcept { return number_; }

 private:
  int number_;
};

// Test seam: called at the start of every launch with the screen as it stands
// then (the launch message shows only for as long as the close takes). An
// empty hook ends it.
void WatchLaunch(std::function<void(const plat::ScreenModel&)> hook);

}  // namespace startchk
