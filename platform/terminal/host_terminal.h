// The terminal as the host system knows it, and what the user is told about
// it outside the screen: the terminal type's terminfo description and the
// size the screen needs, in the user's language. Shared by the front
// end and by rav's checks.
#pragma once

#include <optional>
#include <string>

namespace plat::terminal {

// Whether the terminfo description of the terminal type `term` can be found
// on this system (as the front end would look for it).
bool DescriptionFound(const std::string& term);

// What keeps the front end from using the terminal type `term` (no
// description, or one without cursor positioning), as the message for the
// user (in the user's language); none when it can be used.
std::optional<std::string> TerminalTypeProblem(const std::string& term);

// A terminal type whose description is found here and that the usual
// terminal emulators understand ("xterm-256color" first); empty when none is.
std::string WorkingTerm();

// The Debian package that holds the descriptions of the less common terminal
// types (alacritty, foot, kitty, wezterm ...).
inline constexpr const char* kDescriptionPackage = "ncurses-term";

// What to tell the user when the description of `term` cannot be found, or
// (found false) lacks cursor positioning: the package to install, or a TERM
// that works here.
std::string MissingDescriptionMessage(const std::string& term, bool found);

// What to tell the user when the terminal has `width` x `height`, less than
// the 80x25 the screen needs: the size and how to get it. Lines end in "\r\n".
std::string TooSmallMessage(int width, int height);

}  // namespace plat::terminal
