/*
 * Runs the importer inside plat::RunMain, whose result becomes the exit status.
 */
#include "importer/spine.h"
#include "platform/program/run.h"

int main() {
  return plat::RunMain([] { stmtimp::RunImporter(); });
}
