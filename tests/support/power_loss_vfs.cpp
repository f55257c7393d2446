/*
 * Puts a shim between SQLite and its default VFS that lets calls reach the real files while
 * keeping its own model of what the disk would hold. Writes and truncates on watched files pass
 * through Next, which numbers them and may refuse them, and then join the inode's pending list; a
 * sync moves that list into the durable contents. Creating and deleting change only the current
 * names until a directory sync copies them to the durable ones. LosePower then rewrites the real
 * files from this model. All of it shares the single State behind S(), without a lock.
 */
#include "tests/support/power_loss_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// An index no operation reaches, so that cutAt and failAt can be compared without a separate flag
// for "not set".
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t kSector = 512;

// A change the page cache holds and the disk may not.
struct Pending {
  bool truncate = false;
  std::int64_t offset = 0;  // a truncate's new size
  std::string bytes;
};

// A file's contents: what is on the disk for certain, and what is pending.
struct Inode {
  // Names and open files refer to an inode by its position in State::inodes. Entries are not
  // removed while watching, so a deleted file's contents are still there if the power cut brings
  // its name back.
  std::string durable;
  std::vector<Pending> pending;
};

void Apply(std::string& content, const Pending& p) {
  const auto at = static_cast<std::size_t>(p.offset);
  if (p.truncate) {
    content.resize(at);
    return;
  }
  // A write past the end fills the gap with zeros, as a file system does: 4 bytes at offset 16 of
  // a 10-byte file make it 20 long, with bytes 10 to 15 zero.
  if (content.size() < at + p.bytes.size()) content.resize(at + p.bytes.size(), '\0');
  content.replace(at, p.bytes.size(), p.bytes);
}

struct State {
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs vfs{};
  bool watching = false;
  fs::path directory;
  std::vector<Inode> inodes;
  std::map<std::string, std::size_t> durableNames;  // the directory as the disk holds it
  std::map<std::string, std::size_t> currentNames;  // as the programs see it
  std::vector<DiskOp> ops;
  std::size_t cutAt = kNever;
  // Set once an operation has reached cutAt, and stays set until the next Watch.
  bool cut = false;
  std::size_t failAt = kNever;
  int failErrno = 0;
  int lastErrno = 0;

  void SyncDirectory() { durableNames = currentNames; }
};

State& S() {
  static State state;
  return state;
}

// The shim's file: its own header, then the real VFS's file.
struct File {
  // Must stay the first member: SQLite hands back a pointer to it, and Of() casts that to the
  // whole File.
  sqlite3_file base;
  sqlite3_file* real;
  std::optional<std::size_t> inode;  // set for a watched file
  std::string name;
  bool syncsDirectory;  // a journal SQLite created: its first sync syncs the directory
};

// Rounded up to a multiple of 8, so that the real file placed behind the header is aligned: a File
// of 60 bytes would give 64.
constexpr int kHeader = static_cast<int>((sizeof(File) + 7) / 8 * 8);

File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

// The name of `path` in the watched directory, or nothing.
std::optional<std::string> WatchedName(const char* path) {
  State& s = S();
  // SQLite passes a null name for a temporary file; such a file is not watched.
  if (!s.watching || path == nullptr) return std::nullopt;
  const fs::path p(path);
  std::error_code ec;
  // Both sides are in canonical form, so a path through a symlink or a relative one still matches.
  // Only files directly in the directory count, not those in subdirectories.
  if (fs::weakly_canonical(p.parent_path(), ec) != s.directory || ec) return std::nullopt;
  return p.filename().string();
}

enum class Verdict { Go, Cut, Fail };

// Numbers the operation and says what becomes of it.
Verdict Next(DiskOp op) {
  State& s = S();
  const std::size_t index = s.ops.size();
  // Tested before the operation is recorded: with cutAt 3, operations 0 to 2 are in the list, the
  // fourth is refused and the list stays at three. An operation that is made to fail has been
  // recorded, so later ones keep their numbers.
  if (s.cut || index >= s.cutAt) {
    s.cut = true;
    s.lastErrno = EIO;
    return Verdict::Cut;
  }
  s.ops.push_back(std::move(op));
  if (index == s.failAt) {
    s.lastErrno = s.failErrno;
    return Verdict::Fail;
  }
  return Verdict::Go;
}

int Close(sqlite3_file* f) {
  File* file = Of(f);
  // The File was built by placement new in memory that SQLite owns, so it is destroyed here but
  // not freed. The real file is closed first, while its pointer can still be read.
  const int rc =
      file->real->pMethods != nullptr ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  file->~File();
  return rc;
}

// Reads are neither numbered nor refused, even after the cut; they see the real file with its
// unsynced writes.
int Read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  File* file = Of(f);
  return file->real->pMethods->xRead(file->real, buf, amount, offset);
}

int Write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  File* file = Of(f);
  if (!file->inode || !S().watching) {
    return file->real->pMethods->xWrite(file->real, buf, amount, offset);
  }
  State& s = S();
  switch (Next({DiskOp::Kind::Write, file->name, false, offset, amount})) {
    case Verdict::Cut:
      return SQLITE_IOERR_WRITE;
    case Verdict::Fail: {
      // Of a 4096-byte write, 2048 bytes reach the file. They become pending as well, because the
      // power cut may keep or lose them like others.
      const int part = amount / 2;
      if (file->real->pMethods->xWrite(file->real, buf, part, offset) == SQLITE_OK) {
        s.inodes[*file->inode].pending.push_back(
            {false, offset, std::string(static_cast<const char*>(buf), part)});
      }
      return s.failErrno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
    case Verdict::Go:
      break;
  }
  const int rc = file->real->pMethods->xWrite(file->real, buf, amount, offset);
  // Only what the real file took enters the model, so the two stay in step.
  if (rc == SQLITE_OK) {
    s.inodes[*file->inode].pending.push_back(
        {false, offset, std::string(static_cast<const char*>(buf), amount)});
  }
  return rc;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  File* file = Of(f);
  if (!file->inode || !S().watching) return file->real->pMethods->xTruncate(file->real, size);
  State& s = S();
  // A cut and a chosen failure end alike here: the file and the pending list are left as they
  // were.
  if (Next({DiskOp::Kind::Truncate, file->name, false, size, 0}) != Verdict::Go) {
    return SQLITE_IOERR_TRUNCATE;
  }
  const int rc = file->real->pMethods->xTruncate(file->real, size);
  if (rc == SQLITE_OK) s.inodes[*file->inode].pending.push_back({true, size, {}});
  return rc;
}

int Sync(sqlite3_file* f, int flags) {
  File* file = Of(f);
  if (!file->inode || !S().watching) return file->real->pMethods->xSync(file->real, flags);
  State& s = S();
  // A refused sync leaves the changes pending, so they are still at risk at a power cut.
  if (Next({DiskOp::Kind::Sync, file->name, file->syncsDirectory, 0, 0}) != Verdict::Go) {
    return SQLITE_IOERR_FSYNC;
  }
  Inode& inode = s.inodes[*file->inode];
  // Applied in the order they were made, since a later write may cover an earlier one or follow a
  // truncate.
  for (const Pending& p : inode.pending) Apply(inode.durable, p);
  inode.pending.clear();
  if (file->syncsDirectory) {
    s.SyncDirectory();
    // Only the first sync of a new journal carries the directory with it; later ones make just the
    // contents durable.
    file->syncsDirectory = false;
  }
  return SQLITE_OK;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Of(f)->real->pMethods->xFileSize(Of(f)->real, size);
}
int Lock(sqlite3_file* f, int level) { return Of(f)->real->pMethods->xLock(Of(f)->real, level); }
int Unlock(sqlite3_file* f, int level) {
  return Of(f)->real->pMethods->xUnlock(Of(f)->real, level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Of(f)->real->pMethods->xCheckReservedLock(Of(f)->real, out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Of(f)->real->pMethods->xFileControl(Of(f)->real, op, arg);
}
int SectorSize(sqlite3_file* f) { return Of(f)->real->pMethods->xSectorSize(Of(f)->real); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Of(f)->real->pMethods->xDeviceCharacteristics(Of(f)->real);
}

// Version 1: no shared memory (the store keeps a rollback journal) and no
// memory-mapped reads, so that every byte goes through the calls above.
const sqlite3_io_methods kMethods = {
    .iVersion = 1,
    .xClose = Close,
    .xRead = Read,
    .xWrite = Write,
    .xTruncate = Truncate,
    .xSync = Sync,
    .xFileSize = FileSize,
    .xLock = Lock,
    .xUnlock = Unlock,
    .xCheckReservedLock = CheckReservedLock,
    .xFileControl = FileControl,
    .xSectorSize = SectorSize,
    .xDeviceCharacteristics = DeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  State& s = S();
  const std::optional<std::string> watched = WatchedName(name);
  if (watched && s.cut) {
    // Null methods tell SQLite that there is nothing to close. Opens are not numbered; they are
    // refused only once an operation has met the cut.
    f->pMethods = nullptr;
    s.lastErrno = EIO;
    return SQLITE_IOERR;
  }
  File* file = new (f) File{};
  file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kHeader);
  // Zeroed so that pMethods is null unless the real open sets it, which the error path below
  // relies on.
  std::memset(file->real, 0, static_cast<std::size_t>(s.real->szOsFile));
  const int rc = s.real->xOpen(s.real, name, file->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // A VFS may set the methods even though its open failed, and the file must then be closed.
    if (file->real->pMethods != nullptr) file->real->pMethods->xClose(file->real);
    file->~File();
    f->pMethods = nullptr;
    return rc;
  }
  file->base.pMethods = &kMethods;
  if (watched) {
    file->name = *watched;
    // A name already known leads to the same inode, so several connections share one model of the
    // file. A new name gets an empty inode and enters only the current names, so until a directory
    // sync the file can be lost.
    const auto it = s.currentNames.find(*watched);
    if (it != s.currentNames.end()) {
      file->inode = it->second;
    } else {
      file->inode = s.inodes.size();
      s.inodes.emplace_back();
      s.currentNames[*watched] = *file->inode;
    }
    constexpr int kJournals =
        SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
    file->syncsDirectory = (flags & SQLITE_OPEN_CREATE) != 0 && (flags & kJournals) != 0;
  }
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  State& s = S();
  const std::optional<std::string> watched = WatchedName(name);
  if (!watched) return s.real->xDelete(s.real, name, syncDir);
  if (Next({DiskOp::Kind::Delete, *watched, syncDir != 0, 0, 0}) != Verdict::Go) {
    return SQLITE_IOERR_DELETE;
  }
  // The real delete is asked for no directory sync; the model below decides whether the deletion
  // is durable.
  const int rc = s.real->xDelete(s.real, name, 0);
  if (rc == SQLITE_OK) {
    // Only the name goes. Until the directory is synced, durableNames still leads to the inode,
    // and LosePower can restore the file from it.
    s.currentNames.erase(*watched);
    if (syncDir != 0) s.SyncDirectory();
  }
  return rc;
}

int GetLastError(sqlite3_vfs*, int size, char* out) {
  // A simulated error takes precedence over the real VFS's last error, until Watch clears it.
  if (S().lastErrno != 0) return S().lastErrno;
  return S().real->xGetLastError(S().real, size, out);
}

}  // namespace

PowerLossVfs& PowerLossVfs::Get() {
  static PowerLossVfs simulator = [] {
    State& s = S();
    sqlite3_initialize();
    // Looked up before the shim is registered as the default; afterwards the same lookup would
    // find the shim itself.
    s.real = sqlite3_vfs_find(nullptr);
    if (s.real == nullptr) throw std::runtime_error("no default VFS");
    // The default VFS's own calls for everything but opening, deleting and
    // the last error (they take the VFS only for its app data, which stays).
    s.vfs = *s.real;
    s.vfs.pNext = nullptr;
    // SQLite allocates this many bytes for each file it opens: room for the header and for the
    // real VFS's file behind it.
    s.vfs.szOsFile = kHeader + s.real->szOsFile;
    s.vfs.zName = "powerloss";
    s.vfs.xOpen = Open;
    s.vfs.xDelete = Delete;
    s.vfs.xGetLastError = GetLastError;
    if (sqlite3_vfs_register(&s.vfs, 1) != SQLITE_OK)
      throw std::runtime_error("VFS not registered");
    return PowerLossVfs();
  }();
  return simulator;
}

// Call it before opening the connections to be tested: a file opened while nothing is watched has
// no inode and stays outside the model. Files from an earlier watch must be closed first, as they
// hold positions in the inode list that is emptied here.
void PowerLossVfs::Watch(const fs::path& directory) {
  State& s = S();
  s.directory = fs::weakly_canonical(directory);
  s.inodes.clear();
  s.currentNames.clear();
  for (const fs::directory_entry& e : fs::directory_iterator(s.directory)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    s.currentNames[e.path().filename().string()] = s.inodes.size();
    s.inodes.push_back({std::string(std::istreambuf_iterator<char>(in), {}), {}});
  }
  s.durableNames = s.currentNames;
  s.ops.clear();
  s.cutAt = kNever;
  s.cut = false;
  s.failAt = kNever;
  s.failErrno = 0;
  s.lastErrno = 0;
  s.watching = true;
}

void PowerLossVfs::Unwatch() { S().watching = false; }

const std::vector<DiskOp>& PowerLossVfs::Ops() const { return S().ops; }

// Set after Watch, which clears it; the index counts from that Watch, as it does for FailAt.
void PowerLossVfs::CutPowerBefore(std::size_t index) { S().cutAt = index; }

bool PowerLossVfs::PowerIsCut() const { return S().cut; }

void PowerLossVfs::FailAt(std::size_t index, int hostErrno) {
  S().failAt = index;
  S().failErrno = hostErrno;
}

// Names are visited in sorted order and the random draws follow it, so the same generator state
// and the same operations give the same outcome.
PowerLoss PowerLossVfs::LosePower(std::mt19937& rng) {
  State& s = S();
  s.watching = false;
  PowerLoss loss;
  std::uniform_int_distribution<int> three(0, 2);
  std::bernoulli_distribution half(0.5);
  std::set<std::string> names;
  for (const auto& [name, inode] : s.durableNames) names.insert(name);
  for (const auto& [name, inode] : s.currentNames) names.insert(name);
  for (const std::string& name : names) {
    const fs::path path = s.directory / name;
    std::size_t id = 0;
    if (const auto d = s.durableNames.find(name); d != s.durableNames.end()) {
      id = d->second;
      const auto c = s.currentNames.find(name);
      // A durable name wins over the current one. It counts as undone also when the file was
      // deleted and created again, since the name then leads to another inode.
      if (c == s.currentNames.end() || c->second != id) ++loss.deletesUndone;
    } else if (half(rng)) {
      // The name came from one of the two maps and is not in the durable one, so at() finds it.
      id = s.currentNames.at(name);
    } else {
      ++loss.newFilesLost;
      fs::remove(path);
      continue;
    }
    Inode& inode = s.inodes[id];
    std::string content = inode.durable;
    for (const Pending& p : inode.pending) {
      // One draw in three drops a truncate; the other two keep it, as a truncate cannot be torn.
      const int choice = three(rng);
      if (p.truncate) {
        if (choice == 0) {
          ++loss.truncatesDropped;
        } else {
          Apply(content, p);
        }
        continue;
      }
      if (choice == 0) {
        ++loss.writesDropped;
      } else if (choice == 1) {
        ++loss.writesKept;
        Apply(content, p);
      } else {
        // Torn: each sector the write touches reaches the disk or not.
        ++loss.writesTorn;
        const std::int64_t end = p.offset + static_cast<std::int64_t>(p.bytes.size());
        for (std::int64_t at = p.offset; at < end;) {
          // Pieces end at sector boundaries of the file, not of the write: 100 bytes at offset
          // 1000 split into 1000 to 1024 and 1024 to 1100, each kept or lost on its own.
          const std::int64_t next = std::min(end, (at / kSector + 1) * kSector);
          if (half(rng)) {
            Apply(content, {false, at,
                            p.bytes.substr(static_cast<std::size_t>(at - p.offset),
                                           static_cast<std::size_t>(next - at))});
          }
          at = next;
        }
      }
    }
    // Replaces whatever the programs had written to the real file, and creates the file again
    // where a delete was undone. An open connection would not expect this change.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  return loss;
}

}  // namespace testsupport
