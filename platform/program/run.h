// The start of every program: the console wired to the ncursesw terminal and
// to the picture writer, the signals that end a program, and the way out.
#pragma once

#include <functional>

namespace plat {

// Every program's main(): `return plat::RunMain([] { ... });`. Restores the
// terminal on every way out (SIGINT, SIGTERM and SIGHUP end the program with
// 128 + the signal number). Returns 0 when body returns, kScriptExhaustedExit
// when the scripted keys ran out, 1 after an uncaught error (reported on
// stderr in one line).
int RunMain(const std::function<void()>& body);

}  // namespace plat
