// Chaining: one program replaces itself by another, and a block of shared
// variables (the COMMON block) survives, together with the drive map, the
// current drive, each drive's current directory and the DOS environment.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plat {

// Replaces this program by the named one from the current DOS directory
// (a host file named like the DOS name in any case, or the same without
// ".EXE"). Never returns; a missing program raises 53.
[[noreturn]] void ChainTo(std::string_view program);

// The bytes of the COMMON block, decoded from the chained state at first use
// ("" when the program was started from a shell). Raises 90 when the block
// that came in does not decode.
std::string& CommonBlock();

// Called by ChainTo before it carries CommonBlock() over (the hand-over block
// writes itself back here).
void OnBeforeChain(std::function<void()> hook);

// Test seam: ChainTo calls `hook` with the program name and then throws
// ChainIntercepted instead of replacing the process. An empty hook ends it.
struct ChainIntercepted {
  std::string program;
};
void InterceptChain(std::function<void(const std::string& program)> hook);

}  // namespace plat
