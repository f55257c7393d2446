// The ncursesw terminal front end: shows a ScreenModel in a UTF-8 terminal
// and reads keys through ncurses' own key decoding.
#pragma once

#include <optional>
#include <string>

#include "platform/screen.h"

namespace plat::terminal {

// Enters full-screen mode at first use (and again after Leave). Exits the
// process with a message when the locale's character set is not UTF-8.
void Enter();

// Brings the terminal up to date with the screen: only cells that changed
// since the last call are sent, and nothing when the screen's generation has
// not moved.
void Show(const ScreenModel& screen);

// The next key, waiting at most timeoutMs (-1: for ever). While the terminal
// is smaller than 80x25 it says so and takes no keys.
std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs);

// Cursor visible, keypad off, cooked mode, normal screen. Safe to call more
// than once, and from a signal handler.
void Leave();

bool Active();

}  // namespace plat::terminal
