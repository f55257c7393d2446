// A program in the middle of a chain: touches nothing and chains on to the
// program named by NEXT in the DOS environment.
#include <cstdio>

#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"

int main() {
  try {
    plat::ChainTo(plat::Environment("NEXT"));
  } catch (const plat::DosError& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
}
