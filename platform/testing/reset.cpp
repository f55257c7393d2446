/*
 * Puts the process-wide state back in a fixed order: channels first, then engine, faults, DOS
 * state and console.
 */
#include "platform/testing/reset.h"

#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/store/isam.h"
#include "platform/testing/faults.h"

namespace plat::testing {

void ResetAll() {
  CloseAll();
  isam::SetEngineResident(true);
  ClearFaults();
  ResetDosForTests();
  ResetConsoleForTests();
}

}  // namespace plat::testing
