// The package's start in the demo: fills the hand-over block the way the main
// program fills it on its own start (RAV.DER and RAVMAIN.INI of the current
// directory), then chains to the start-up check STARTCHK.EXE, which repairs
// the data file and starts the main program. Without it the check would run
// with an empty block and look for TOU.DAT in the program directory.
#include "platform/chain.h"
#include "platform/console.h"
#include "shared/handover.h"
#include "tools/ravmain/ravmain.h"

int main() {
  return plat::RunMain([] {
    ravmain::FillFromShell(rav::HandOver());
    plat::ChainTo("STARTCHK.EXE");
  });
}
