// The terminal front end: shows a ScreenModel in a UTF-8 terminal and reads
// its keys. The frame is composed by box_layout.h and its bytes by
// frame_diff.h, the keys decoded by key_decoder.h; here are the terminal's
// modes (termios), its strings (terminfo, through ncurses' terminfo
// library), the waiting for keys and the signals.
#pragma once

#include <optional>
#include <string>

#include "platform/console/screen.h"
#include "platform/terminal/box_layout.h"
#include "platform/terminal/frame_diff.h"

namespace plat::terminal {

// Enters full-screen mode at first use (and again after Leave). Exits the
// process with a message when the locale's character set is not UTF-8.
void Enter();

// Brings the terminal up to date with the screen: only cells that changed
// since the last call are sent, and nothing when the screen's generation has
// not moved.
void Show(const ScreenModel& screen);

// The next key, waiting at most timeoutMs (-1: for ever). The wait sleeps
// until a key, a resize or a signal comes; after a resize, or a continue
// after Ctrl-Z, the screen is drawn again and no key is returned. While the
// terminal is smaller than 80x25 it says so and takes no keys.
std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs);

// Cursor visible, keypad off, cooked mode, normal screen. Safe to call more
// than once.
void Leave();

// The same from a signal handler: only async-signal-safe calls (write() of a
// sequence prepared when the terminal was entered, tcsetattr()).
void RestoreFromSignal();

bool Active();

}  // namespace plat::terminal
