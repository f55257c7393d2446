// Opening host paths beneath the drives' host directories (beneath.h).
#include "platform/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace plat::host {
namespace {

// More links than this on one path: ELOOP, as the kernel says.
constexpr int kMostLinks = 40;

Resolver& InUse() {
  static Resolver resolver = Resolver::kKernel;
  return resolver;
}

LastOpen& OpenOfLastName() {
  static LastOpen open;
  return open;
}

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// True when `path` is `root` or lies below it, name for name; `rest` is then
// what follows the root.
bool Below(const fs::path& root, const fs::path& path, fs::path& rest) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *r != *p) return false;
  }
  rest.clear();
  for (; p != path.end(); ++p) {
    if (!p->empty()) rest /= *p;
  }
  return true;
}

// The drive directory an absolute link target lies below, as mapped or with
// its own links followed; false for none.
bool DriveOfTarget(const fs::path& target, fs::path& root, fs::path& rest) {
  const fs::path normal = target.lexically_normal();
  if (DriveOf(normal, root, rest)) return true;
  for (const detail::DriveRoot& drive : detail::DriveRoots()) {
    const fs::path& mapped = drive.host;
    char* real = realpath(mapped.c_str(), nullptr);
    if (real == nullptr) continue;
    const fs::path canonical = real;
    std::free(real);
    if (Below(canonical, normal, rest)) {
      root = mapped;
      return true;
    }
  }
  return false;
}

std::deque<std::string> Names(const fs::path& p) {
  std::deque<std::string> names;
  for (const fs::path& part : p.relative_path()) {
    if (!part.empty()) names.push_back(part.string());
  }
  return names;
}

// The walk, name by name: every name is looked up with O_NOFOLLOW from the
// descriptor of the directory it stands in, and a symlink is read through a
// descriptor of the link itself, so what is followed is what was looked at.
// ".." goes back along the walk; above a drive's directory the rest is taken
// from the directory above it, as a link target would be.
int Walk(fs::path root, std::deque<std::string> todo, int flags, mode_t mode, bool change,
         int& out) {
  const bool followLast = (flags & O_NOFOLLOW) == 0;
  const int openFlags = flags | O_NOFOLLOW | O_CLOEXEC;
  std::vector<Fd> stack;
  stack.emplace_back(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (stack.back().get() < 0) return errno;
  int links = 0;
  // Starts again at another drive's directory, with the names below it first.
  const auto rebase = [&](const fs::path& target) {
    fs::path rest;
    if (!DriveOfTarget(target, root, rest)) return EXDEV;
    if (change) {  // a way into a drive mapped read-only
      fs::path same;
      fs::path below;
      bool readOnly = false;
      if (DriveOf(root, same, below, &readOnly) && readOnly) return EROFS;
    }
    Fd fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    stack.clear();
    stack.push_back(std::move(fd));
    std::deque<std::string> names = Names(rest);
    todo.insert(todo.begin(), names.begin(), names.end());
    return 0;
  };
  // Opens the last name of the walk: its result, or none when a link has
  // taken the name's place since it was looked at (the name is then looked
  // at again).
  const auto openLast = [&](int dir, std::string& name) -> std::optional<int> {
    const LastOpen& test = OpenOfLastName();
    const int fd = test ? test(dir, name.c_str(), openFlags, mode)
                        : openat(dir, name.c_str(), openFlags, mode);
    if (fd >= 0) {
      out = fd;
      return 0;
    }
    if (errno != ELOOP || ++links > kMostLinks) return errno;
    todo.push_front(std::move(name));
    return std::nullopt;
  };
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (stack.size() > 1) {
        stack.pop_back();
        continue;
      }
      fs::path above = root.parent_path();
      for (const std::string& n : todo) above /= n;
      todo.clear();
      if (const int e = rebase(above); e != 0) return e;
      continue;
    }
    const int dir = stack.back().get();
    const bool last = todo.empty();
    if (last && !followLast) {
      const int fd = openat(dir, name.c_str(), openFlags, mode);
      if (fd < 0) return errno;
      out = fd;
      return 0;
    }
    Fd at(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0) {
      if (!(last && errno == ENOENT && (flags & O_CREAT) != 0)) return errno;
      // Made here; a link put in its place meanwhile is looked at again.
      if (const auto done = openLast(dir, name)) return *done;
      continue;
    }
    struct stat st {};
    if (fstat(at.get(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) return ELOOP;
      char target[PATH_MAX];
      const ssize_t n = readlinkat(at.get(), "", target, sizeof target);
      if (n < 0) return errno;
      const fs::path to(std::string(target, static_cast<std::size_t>(n)));
      if (to.is_absolute()) {
        if (const int e = rebase(to); e != 0) return e;
      } else {
        std::deque<std::string> names = Names(to);
        todo.insert(todo.begin(), names.begin(), names.end());
      }
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      stack.push_back(std::move(at));
      continue;
    }
    if ((flags & O_PATH) != 0) {
      out = at.release();
      return 0;
    }
    // A link put in its place since it was looked at: looked at again.
    if (const auto done = openLast(dir, name)) return *done;
  }
  // The path names a directory of the walk itself.
  const int fd =
      openat(stack.back().get(), ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
  if (fd < 0) return errno;
  out = fd;
  return 0;
}

// openat2 from the drive's directory: every step beneath it, no magic links
// (/proc's). EXDEV (a step out of the directory, an absolute link), ENOSYS
// (a kernel without it) and EAGAIN (a rename meanwhile) leave it to the walk.
int Kernel(const fs::path& root, const fs::path& rest, int flags, mode_t mode, int& out,
           bool& walk) {
  walk = false;
  Fd dir(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string name = rest.empty() ? std::string(".") : rest.string();
  for (;;) {
    const long fd = syscall(SYS_openat2, dir.get(), name.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out = static_cast<int>(fd);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EAGAIN) walk = true;
    return errno;
  }
}

}  // namespace

Resolver UseResolver(Resolver resolver) { return std::exchange(InUse(), resolver); }

LastOpen UseLastOpen(LastOpen open) { return std::exchange(OpenOfLastName(), std::move(open)); }

bool DriveOf(const fs::path& path, fs::path& root, fs::path& rest, bool* readOnly) {
  bool found = false;
  std::size_t longest = 0;
  fs::path below;
  for (const detail::DriveRoot& drive : detail::DriveRoots()) {
    const std::size_t size = drive.host.native().size();
    if ((found && size <= longest) || !Below(drive.host, path, below)) continue;
    found = true;
    longest = size;
    root = drive.host;
    rest = below;
    if (readOnly != nullptr) *readOnly = drive.readOnly;
  }
  return found;
}

bool AboveADrive(const fs::path& path) {
  fs::path below;
  return std::any_of(detail::DriveRoots().begin(), detail::DriveRoots().end(),
                     [&](const detail::DriveRoot& drive) {
                       return Below(path, drive.host, below) && !below.empty();
                     });
}

bool OnReadOnlyDrive(const fs::path& path) {
  fs::path root;
  fs::path rest;
  bool readOnly = false;
  return DriveOf(path, root, rest, &readOnly) && readOnly;
}

int OpenBeneath(const fs::path& path, int flags, mode_t mode, int& fd, bool change) {
  fs::path root;
  fs::path rest;
  bool readOnly = false;
  if (!DriveOf(path, root, rest, &readOnly)) {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
    return fd < 0 ? errno : 0;
  }
  change = change || (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (change && readOnly) return EROFS;
  if (InUse() == Resolver::kKernel) {
    bool walk = false;
    const int e = Kernel(root, rest, flags, mode, fd, walk);
    if (!walk) return e;
  }
  return Walk(root, Names(rest), flags, mode, change, fd);
}

}  // namespace plat::host
