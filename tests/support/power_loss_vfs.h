// A power-loss simulator for tests of the store: an SQLite VFS over the
// default (unix) one. For the files of one watched directory it keeps what the
// disk holds for certain (what was synced) apart from what is only written,
// records every write, sync, truncate and delete, and can cut the power before
// a chosen one of them or make one fail as a failing disk does.
//
// The model of the disk:
// - a write or truncate stays pending until the file is synced; at a power
//   cut each pending one is dropped, torn (some of its 512-byte sectors reach
//   the disk) or kept, at random;
// - creating or deleting a file changes the directory, which is durable only
//   once the directory is synced; at a power cut an unsynced delete is undone
//   and an unsynced new file is lost or kept at random;
// - the directory is synced when SQLite deletes a file asking for a directory
//   sync (xDelete's dirSync, which SQLite passes with synchronous = EXTRA),
//   and at the first sync of a journal that SQLite created: the unix VFS
//   syncs the directory of a new journal then (the shim sees only the file's
//   sync; an strace of a commit shows the directory's).
//
// Syncs are not passed on to the disk (the model decides what survives), so
// trials run at the speed of the page cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct DiskOp {
  enum class Kind { Write, Sync, Truncate, Delete };
  Kind kind;
  std::string file;     // the name in the watched directory
  bool syncsDirectory;  // Sync of a new journal, Delete with SQLite's dirSync
  std::int64_t offset;  // Write: where; Truncate: the new size
  std::int64_t size;    // Write: how many bytes
};

// What a power cut did to the pending changes.
struct PowerLoss {
  int writesKept = 0;
  int writesTorn = 0;
  int writesDropped = 0;
  int truncatesDropped = 0;
  int deletesUndone = 0;  // files that came back
  int newFilesLost = 0;
};

class PowerLossVfs {
 public:
  // The simulator; the first call registers it as SQLite's default VFS (for
  // the rest of the process: unwatched files pass straight through).
  static PowerLossVfs& Get();

  // Starts watching `directory`: what its files hold now counts as synced;
  // the record of operations starts empty, no cut or fault is set.
  void Watch(const std::filesystem::path& directory);
  // Every file passes straight through again.
  void Unwatch();

  // The operations on watched files so far (the failing one included).
  const std::vector<DiskOp>& Ops() const;

  // The power fails just before operation `index` (counted from 0): that one
  // and every later write, sync, truncate, delete or open of a watched file
  // fails with an I/O error and changes nothing.
  void CutPowerBefore(std::size_t index);
  bool PowerIsCut() const;
  // Operation `index` fails as a failing disk fails it, with host errno
  // `hostErrno`: a write after half of its bytes reached the file (ENOSPC is
  // SQLite's disk full, anything else a write error), a sync or a truncate
  // without effect. The others go on as usual.
  void FailAt(std::size_t index, int hostErrno);

  // After the cut, with every connection closed: puts on disk what the model
  // says survives, and stops watching.
  PowerLoss LosePower(std::mt19937& rng);

 private:
  PowerLossVfs() = default;
};

}  // namespace testsupport
