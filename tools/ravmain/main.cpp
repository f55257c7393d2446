/*
 * Runs RunRavMain under plat::RunMain and returns its result as exit status.
 */
#include "platform/program/run.h"
#include "tools/ravmain/ravmain.h"

int main() {
  return plat::RunMain([] { ravmain::RunRavMain(); });
}
