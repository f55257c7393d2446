// Screen and keyboard services of the running program. They draw into the
// process's ScreenModel; the front end (an ncursesw terminal, or the headless
// scripted keyboard) shows it and supplies the keys. The front end is chosen
// at first use from the settings (environment variables; platform/CONSOLE.md):
//   DOSPLAT_KEYS=<key script>   headless: no terminal, keys from the script
//   DOSPLAT_DUMP=<host file>    text dumps of the screen appended there
//   DOSPLAT_PICTURES=<host dir> PNG pictures of the screen written there
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "platform/types.h"

namespace plat {

ScreenModel& Screen();

void MoveCursor(std::optional<int> row, std::optional<int> column = std::nullopt,
                std::optional<int> visible = std::nullopt);
void SetColour(int foreground, int background);
void ClearScreen();
void ResetOutputWindow();
void SelectDisplayMode(int mode);
void DrawBox(int x1, int y1, int x2, int y2);
void PrintText(std::string_view sjisText, bool lineEnd = false);
void PrintInteger(long long value);
void PrintPicture(std::string_view picture, Currency value);

// The key typed, or "" when none is waiting (may wait briefly first, so a
// polling loop does not spin). Throws ScriptExhausted when a scripted keyboard
// has no key left.
std::string PollKey();
// Waits for one key, no echo.
std::string WaitKey();

// Brings the terminal up to date with the screen now: called before an
// operation that may block or take long (a lock wait, a long read or walk),
// so that the user sees what the program has shown so far. Frames go out at
// most every kFrameMs; a call sooner than that waits for the rest of the
// interval, so nothing shown is skipped and a burst of calls cannot flood the
// terminal. Does nothing headless, and nothing without a terminal attached.
inline constexpr int kFrameMs = 20;
void Present();

// Restores the terminal (cursor visible, keypad off, cooked mode, normal
// screen) and, where the settings ask for them, writes the last dump and
// picture. The screen is first brought up to date on the terminal (Present).
// Safe to call more than once; ChainTo and RunMain call it.
void ConsoleShutdown();

// Every program's main(): `return plat::RunMain([] { ... });`. Restores the
// terminal on every way out (SIGINT, SIGTERM and SIGHUP end the program with
// 128 + the signal number). Returns 0 when body returns, kScriptExhaustedExit
// when the scripted keys ran out, 1 after an uncaught error (reported on
// stderr in one line).
int RunMain(const std::function<void()>& body);

// Test seam: run headless in this process with the given keys. The screen is
// reset; `beforeEachKey` (optional) sees the screen before every key taken.
void UseScriptedKeys(std::vector<std::string> keys,
                     std::function<void(const ScreenModel&)> beforeEachKey = {});

}  // namespace plat
