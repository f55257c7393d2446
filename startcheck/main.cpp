// STARTCHK: the start-up index check, run ahead of the main program.
#include "platform/program/run.h"
#include "startcheck/startcheck.h"

int main() {
  return plat::RunMain([] { startchk::RunStartCheck(); });
}
