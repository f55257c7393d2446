// SQLite's file calls kept beneath the drives: the store's connections open
// the data file and its journal through them.
#pragma once

namespace plat::store {

// From the first call on, for the rest of the process, every open, stat,
// access and unlink that SQLite's unix VFS makes of a path below a drive's
// host directory is resolved beneath that directory at the moment of the
// call (plat::host::OpenBeneath): a symlink swapped in meanwhile never leads
// it out of the drives. A file it opens there must be a regular file or a
// directory (it syncs those), and one on a drive mapped read-only is opened
// to be read only. Paths below no drive are the host's as before.
void KeepSqliteBeneathDrives();

}  // namespace plat::store
