// Chaining: one program replaces itself by another, and a block of shared
// variables (the COMMON block) survives, together with the drive map, the
// current drive, each drive's current directory and the DOS environment.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/hook.h"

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
// writes itself back here), in the order registered, while the handle lives.
HookHandle OnBeforeChain(std::function<void()> hook);

// Called by ChainTo right before the process is replaced, after the state
// has been made (the console puts the terminal back here). One hook: a second
// call replaces the first, and a handle removes only its own hook.
HookHandle OnExec(std::function<void()> hook);

// A named extra slot of the chained state, for a module that carries a small
// state of its own across chaining (the scripted keyboard: how many keys the
// chain has used). ChainTo stores what `save` gives; when the state that came
// in holds a slot of that name, `restore` is called with it at once. A second
// registration of a name replaces the first; a handle removes only its own.
HookHandle OnChainState(std::string name, std::function<std::string()> save,
                        std::function<void(std::string_view)> restore);

// Test seam: ChainTo calls `hook` with the program name and then throws
// ChainIntercepted instead of replacing the process, while the handle lives.
struct ChainIntercepted {
  std::string program;
};
HookHandle InterceptChain(std::function<void(const std::string& program)> hook);

}  // namespace plat
