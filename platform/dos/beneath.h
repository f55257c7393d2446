// Host paths kept inside the drives at the moment of use. A path below one of
// the drives' host directories is opened from a descriptor of that directory,
// name by name or by the kernel in one call, so that no symlink, however it
// changes meanwhile, leads the open anywhere but into a drive. A symlink is
// followed only while every step of it stays inside one of the drives (a
// link into another drive is followed there); one that leads out fails the
// open with EXDEV.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace plat::host {

namespace fs = std::filesystem;

// How a path below a drive is resolved: by the kernel (openat2 with
// RESOLVE_BENEATH), falling back to the walk where the kernel lacks it or a
// link leads to another drive; or by the walk alone (a test seam, so that
// both are tried on a kernel that has openat2).
enum class Resolver { kKernel, kWalk };
Resolver UseResolver(Resolver resolver);

// A test seam of the walk: when set, opens the last name of a path in place
// of openat(2) (the same arguments and results), once the walk has looked at
// the name; a test puts a link in the name's place there. Gives the one it
// replaces.
using LastOpen = std::function<int(int dir, const char* name, int flags, mode_t mode)>;
LastOpen UseLastOpen(LastOpen open);

// The drive directory that `path` lies below (the longest that does),
// lexically; false when it lies below none. `readOnly`, when given, tells
// whether that drive is mapped read-only.
bool DriveOf(const fs::path& path, fs::path& root, fs::path& rest, bool* readOnly = nullptr);
// True when `path` is a directory on the way to a drive's directory (the
// root, or one above a drive).
bool AboveADrive(const fs::path& path);
// True when `path` lies below a drive mapped read-only.
bool OnReadOnlyDrive(const fs::path& path);

// open(2) of `path` with `flags` (and `mode` when creating), resolved beneath
// its drive when it lies below one, else as it is. Gives 0 and the
// descriptor, or the errno: EXDEV when the path leads out of the drives,
// EROFS when what is opened to be changed (flags that write, or `change`:
// a directory to remove or make a name in) lies on a drive mapped read-only,
// also when a link leads there from another drive.
int OpenBeneath(const fs::path& path, int flags, mode_t mode, int& fd, bool change = false);

}  // namespace plat::host
