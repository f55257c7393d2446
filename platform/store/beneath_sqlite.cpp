// SQLite's file calls kept beneath the drives (beneath_sqlite.h).
//
// SQLite opens a data file, and its journal beside it, by name, and works out
// the full name first by following every symlink on the way itself: on its
// own it would open a TOU.DAT wherever a link swapped in meanwhile leads. Its
// unix VFS makes every file call through a table that a program may change
// (xSetSystemCall), so the calls that take a name are answered here, beneath
// the drive the name lies in. SQLite sees no symlink below a drive (lstat
// says what the link leads to), so it keeps the name as given, and every
// later call with that name, or its journal's, is resolved again at that
// moment. The VFSes stacked above the unix one (a test's) see the same names
// as before.
#include "platform/store/beneath_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/dos/beneath.h"

namespace plat::store {
namespace {

namespace fs = std::filesystem;

using OpenCall = int (*)(const char*, int, int);
using StatCall = int (*)(const char*, struct stat*);
using AccessCall = int (*)(const char*, int);
using UnlinkCall = int (*)(const char*);
using ReadlinkCall = ssize_t (*)(const char*, char*, size_t);

struct HostCalls {
  OpenCall open = nullptr;
  StatCall stat = nullptr;
  StatCall lstat = nullptr;
  AccessCall access = nullptr;
  UnlinkCall unlink = nullptr;
  ReadlinkCall readlink = nullptr;
};
HostCalls& Host() {
  static HostCalls calls;
  return calls;
}

bool InDrive(const char* name) {
  fs::path root;
  fs::path rest;
  return name != nullptr && name[0] == '/' && host::DriveOf(name, root, rest);
}

// -1 with errno, as the calls replaced give.
int Fail(int e) {
  errno = e;
  return -1;
}

int Open(const char* name, int flags, int mode) {
  if (!InDrive(name)) return Host().open(name, flags, mode);
  const bool write = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (write && host::OnReadOnlyDrive(name)) return Fail(EROFS);
  // A link below the drive is followed beneath it (SQLite asks not to follow
  // one only because it has followed them all itself).
  int fd = -1;
  const int how = (flags & ~O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY;
  if (const int e = host::OpenBeneath(name, how, static_cast<mode_t>(mode), fd); e != 0) {
    return Fail(e);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    close(fd);
    return Fail(ENXIO);
  }
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int StatBeneath(const char* name, struct stat* out) {
  int fd = -1;
  if (const int e = host::OpenBeneath(name, O_PATH, 0, fd); e != 0) return Fail(e);
  const int rc = fstat(fd, out);
  const int e = errno;
  close(fd);
  return rc == 0 ? 0 : Fail(e);
}

int Stat(const char* name, struct stat* out) {
  return InDrive(name) ? StatBeneath(name, out) : Host().stat(name, out);
}

// What a link below a drive leads to, beneath it: SQLite sees no link there,
// nor on the way to a drive (a link above it, /home to elsewhere, would make
// it name the file by a path below no drive).
int Lstat(const char* name, struct stat* out) {
  if (InDrive(name)) return StatBeneath(name, out);
  if (name != nullptr && name[0] == '/' && host::AboveADrive(name)) return Host().stat(name, out);
  return Host().lstat(name, out);
}

int Access(const char* name, int mode) {
  if (!InDrive(name)) return Host().access(name, mode);
  if ((mode & W_OK) != 0 && host::OnReadOnlyDrive(name)) return Fail(EROFS);
  int fd = -1;
  if (const int e = host::OpenBeneath(name, O_PATH, 0, fd); e != 0) return Fail(e);
  const int rc = faccessat(fd, "", mode, AT_EMPTY_PATH);
  const int e = errno;
  close(fd);
  return rc == 0 ? 0 : Fail(e);
}

// The name is taken from its directory, opened beneath the drive.
int Unlink(const char* name) {
  if (!InDrive(name)) return Host().unlink(name);
  if (host::OnReadOnlyDrive(name)) return Fail(EROFS);
  const fs::path path(name);
  int dir = -1;
  if (const int e = host::OpenBeneath(path.parent_path(), O_PATH | O_DIRECTORY, 0, dir, true);
      e != 0) {
    return Fail(e);
  }
  const int rc = unlinkat(dir, path.filename().c_str(), 0);
  const int e = errno;
  close(dir);
  return rc == 0 ? 0 : Fail(e);
}

ssize_t Readlink(const char* name, char* buffer, size_t size) {
  if (InDrive(name)) return Fail(EINVAL);  // no link below a drive, as lstat says
  return Host().readlink(name, buffer, size);
}

template <class Call>
void Replace(sqlite3_vfs* unix, const char* name, Call& before, Call now) {
  before = reinterpret_cast<Call>(unix->xGetSystemCall(unix, name));
  unix->xSetSystemCall(unix, name, reinterpret_cast<sqlite3_syscall_ptr>(now));
}

}  // namespace

void KeepSqliteBeneathDrives() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    if (unix == nullptr || unix->iVersion < 3) return;
    HostCalls& host = Host();
    Replace(unix, "open", host.open, &Open);
    Replace(unix, "stat", host.stat, &Stat);
    Replace(unix, "lstat", host.lstat, &Lstat);
    Replace(unix, "access", host.access, &Access);
    Replace(unix, "unlink", host.unlink, &Unlink);
    Replace(unix, "readlink", host.readlink, &Readlink);
  });
}

}  // namespace plat::store
