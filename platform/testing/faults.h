// For tests only: failures injected through the host seam (platform/dos/host.h).
// The first injection puts a fault-injecting Env in place of the host's own;
// ClearFaults (and plat::testing::ResetAll) take it out again.
#pragma once

#include "platform/dos/dos.h"

namespace plat {

// The next `times` calls of an operation raise `number` before the operation
// does anything.
void InjectFault(FaultPoint point, int number, int times = 1);
// No injected failure is left, and the host's own Env is back in place.
void ClearFaults();

}  // namespace plat

namespace plat::testing {

// The calls of the host seam.
enum class HostCall {
  OpenDirectory,
  ReadDirectory,  // one call per entry, "." and ".." not counted
  Stat,
  OpenForReading,
  Read,            // one call per read of a file
  WriteWholeFile,  // and AppendToFile
  MakeDirectories,
  Remove,
  Access,
  Canonical,
};

// The call fails with `hostErrno` after `after` of its calls have gone
// through (the entries of a directory, the reads of a file, ...), `times` times.
void FailHostCall(HostCall call, int hostErrno, int after = 0, int times = 1);

}  // namespace plat::testing
