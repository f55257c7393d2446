// The second program of a chaining test: prints what it found at start-up,
// one "name=value" per line (texts in hex where they may hold any byte).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  // Two hex digits and the terminating NUL.
  char buf[3];
  // Unsigned, because a negative char would be widened with its sign and 0x92 would become
  // ffffff92.
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

const char* Host(const char* name) {
  const char* v = std::getenv(name);
  // A null pointer must not reach printf's %s, and the marker tells an unset variable from an
  // empty one.
  return v != nullptr ? v : "(unset)";
}

}  // namespace

int main() {
  try {
    // The function that would supply state is left empty, as this program only receives. The text
    // comes as a view that need not end in NUL, hence the explicit length.
    const plat::HookHandle slot = plat::OnChainState("test", {}, [](std::string_view v) {
      std::printf("slot=%.*s\n", static_cast<int>(v.size()), v.data());
    });
    std::printf("current=%s\n", plat::CurrentDirectory().c_str());
    for (const auto& [letter, host] : plat::DriveMap()) {
      std::printf("%c=%s %s\n", letter, plat::CurrentDirectory(std::string(1, letter)).c_str(),
                  host.c_str());
    }
    std::printf("PATH=%s\n", plat::Environment("PATH").c_str());
    // The bytes 92 6C set by chain_first print as "926c".
    std::printf("KEY=%s\n", Hex(plat::Environment("KEY")).c_str());
    std::printf("hostPATH=%s\n", Host("PATH"));
    std::printf("keys=%s\n", Host("DOSPLAT_KEYS"));
    std::printf("state=%s\n", Host("DOSPLAT_STATE"));
    std::printf("block=%s\n", Hex(plat::CommonBlock()).c_str());
  } catch (const plat::DosError& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}
