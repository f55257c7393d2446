// For tests only: the platform's process-wide state put back to its start,
// so that the cases of one test program do not depend on each other's order.
#pragma once

namespace plat::testing {

// Closes every channel (text files and tables alike), makes the ISAM engine
// resident again, puts the drives, environment, chained state, find walks,
// injected faults (the host's own Env back in place) and the names of directories back to the start
// (read anew from the settings at next use), and the console to a blank screen with no front end
// chosen. Hooks stay: each goes with its handle; the console's own shutdown before a chain stays
// registered.
void ResetAll();

}  // namespace plat::testing
