// Screen and keyboard services of the running program. They draw into the
// process's ScreenModel; the front end (an ncursesw terminal, or the headless
// scripted keyboard) shows it and supplies the keys. The front end is chosen
// at first use from the settings (environment variables; platform/CONSOLE.md):
//   DOSPLAT_KEYS=<key script>   headless: no terminal, keys from the script
//   DOSPLAT_DUMP=<host file>    text dumps of the screen appended there
//   DOSPLAT_PICTURES=<host dir> PNG pictures of the screen written there
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/screen.h"
#include "platform/dos/hook.h"
#include "platform/text/types.h"

namespace plat {

ScreenModel& Screen();

void MoveCursor(std::optional<int> row, std::optional<int> column = std::nullopt,
                std::optional<int> visible = std::nullopt);
void SetColour(int foreground, int background);
// A foreground and a background colour (0-7) that a screen uses together.
struct ColourPair {
  int foreground;
  int background;
};
inline void SetColour(ColourPair pair) { SetColour(pair.foreground, pair.background); }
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
// picture (labelled `label` in the dump). Safe to call more than once;
// ChainTo and RunMain (platform/program/run.h) call it. Before chaining
// (no label) the screen is first brought up to date on the terminal (Present).
void ConsoleShutdown();
void ConsoleShutdown(const std::string& label);

// What shows the screen in a real terminal and reads its keys
// (platform/terminal). The console uses it when no key script is set.
class TerminalFrontEnd {
 public:
  virtual ~TerminalFrontEnd() = default;
  virtual void Enter() = 0;
  virtual void Show(const ScreenModel& screen) = 0;
  virtual std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs) = 0;
  virtual void Leave() = 0;
  virtual bool Active() = 0;
};

// Writes a picture of the screen (platform/picture), for DOSPLAT_PICTURES.
using PictureWriter = void (*)(const ScreenModel& screen, const std::filesystem::path& png);

// Wiring done once at start-up (RunMain does it for the programs): the
// terminal front end and the picture writer. Without a front end a program
// runs only with a key script; without a writer it writes no pictures.
void UseTerminalFrontEnd(TerminalFrontEnd* frontEnd);
void UsePictureWriter(PictureWriter writer);

// Test seam: run headless in this process with the given keys. The screen is
// reset; `beforeEachKey` sees the screen before every key taken, while the
// handle lives.
void UseScriptedKeys(std::vector<std::string> keys);
HookHandle UseScriptedKeys(std::vector<std::string> keys,
                           std::function<void(const ScreenModel&)> beforeEachKey);

// Test seam: the console as at the start of the process (no front end chosen
// or wired, a blank screen, no keys); the terminal is left first when it is
// in use.
void ResetConsoleForTests();

}  // namespace plat
