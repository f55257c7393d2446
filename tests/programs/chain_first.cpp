// The first program of a chaining test: sets up drives, directories, the DOS
// environment, the COMMON block and a named slot, then chains to the program
// named by its argument. Prints "error N: ..." when the chaining fails.
#include <cstdio>
#include <string>

#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  try {
    auto map = plat::DriveMap();
    map['E'] = map.at('C') / "FARM";  // a drive the program maps itself
    plat::SetDriveMap(map);
    plat::ChangeDirectory("C:\\FARM\\DATA");
    plat::ChangeDirectory("E:\\DATA");
    plat::ChangeDrive("D");
    plat::ChangeDirectory("WORK");
    plat::SetEnvironment("PATH=C:\\RAV");
    plat::SetEnvironment("KEY=\x92\x6c");     // 値
    plat::SetEnvironment("NEXT=REPORT.EXE");  // for chain_relay
    plat::CommonBlock() = "written early";
    const plat::HookHandle before =
        plat::OnBeforeChain([] { plat::CommonBlock() = std::string("HB\0\x81\xff", 5) + "end"; });
    const plat::HookHandle slot = plat::OnChainState(
        "test", [] { return std::string("slot-42"); }, [](std::string_view) {});
    plat::ChainTo(argv[1]);
  } catch (const plat::DosError& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
}
