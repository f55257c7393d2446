/*
 * Carries out file calls with POSIX functions and reports each failure as an errno, which
 * DosNumber and RaiseHostError turn into DOS errors. Calls reach it through Current(), which gives
 * the Env kept by Installed(), or the one static PosixEnv when none is set. Opening a directory or
 * a file to read hands the caller an object that owns the descriptor; the other calls close what
 * they open before returning. Wherever a close follows a failure, errno is saved first, since
 * close may overwrite it.
 */
#include "platform/dos/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/beneath.h"

namespace plat::host {
namespace {

// Leaves errno alone. `mtime` has whole seconds, while `modified` and `changed` keep the
// nanoseconds, so two changes within one second can differ.
void Fill(const struct stat& st, FileInfo& out) {
  out.mode = st.st_mode;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = st.st_mtime;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.modified = st.st_mtim;
  out.changed = st.st_ctim;
}

class PosixDirectory : public Directory {
 public:
  // Takes over `dir`, whose closedir also closes the descriptor beneath it. The path is kept
  // because StatEntry needs it to follow links.
  PosixDirectory(DIR* dir, fs::path path) : dir_(dir), path_(std::move(path)) {}
  ~PosixDirectory() override { closedir(dir_); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;

  std::optional<Entry> Next(int& error) override {
    // readdir gives null both at the end and on failure, and leaves errno as it was at the end;
    // without this reset an old errno would look like a failed read.
    errno = 0;
    const dirent* d = readdir(dir_);
    if (d == nullptr) {
      error = errno;
      return std::nullopt;
    }
    error = 0;
    return Entry{d->d_name, d->d_type};
  }

  // The entry itself first: a symlink is then followed beneath the drives.
  int StatEntry(const std::string& name, bool followLinks, FileInfo& out) override {
    struct stat st {};
    if (fstatat(dirfd(dir_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // Entries that are no links are done after one call on the open directory. A link goes through
    // OpenBeneath by its full path, because following it with fstatat would skip the check that it
    // stays beneath the drives.
    if (followLinks && S_ISLNK(st.st_mode)) {
      int fd = -1;
      if (const int e = OpenBeneath(path_ / name, O_PATH, 0, fd); e != 0) return e;
      const int e = fstat(fd, &st) == 0 ? 0 : errno;
      close(fd);
      if (e != 0) return e;
    }
    Fill(st, out);
    return 0;
  }

 private:
  DIR* dir_;
  fs::path path_;
};

class PosixFile : public ReadableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // A read broken off by a signal is tried again. A count below `n` is not the end of the file;
  // only 0 is. `error` is set only along with -1.
  long Read(char* buffer, std::size_t n, int& error) override {
    for (;;) {
      const ssize_t got = read(fd_, buffer, n);
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR) {
        error = errno;
        return -1;
      }
    }
  }

 private:
  int fd_;
};

// Every path below a drive's directory is opened beneath it (beneath.h); a
// file to read or write must be a regular file, looked at on the descriptor
// then used, and is opened without waiting (a FIFO put in its place never
// holds the program in open()).
class PosixEnv : public Env {
 public:
  int OpenDirectory(const fs::path& dir, std::unique_ptr<Directory>& out) override {
    int fd = -1;
    if (const int e = OpenBeneath(dir, O_RDONLY | O_DIRECTORY, 0, fd); e != 0) return e;
    // From here a successful fdopendir owns `fd`; after a failed one it must still be closed by
    // hand.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
      const int e = errno;
      close(fd);
      return e;
    }
    out = std::make_unique<PosixDirectory>(d, dir);
    return 0;
  }

  int Stat(const fs::path& path, bool followLinks, FileInfo& out) override {
    int fd = -1;
    // With O_PATH, O_NOFOLLOW opens a final symlink itself instead of failing with ELOOP, so fstat
    // then describes the link.
    if (const int e = OpenBeneath(path, O_PATH | (followLinks ? 0 : O_NOFOLLOW), 0, fd); e != 0) {
      return e;
    }
    struct stat st {};
    const int e = fstat(fd, &st) == 0 ? 0 : errno;
    close(fd);
    if (e == 0) Fill(st, out);
    return e;
  }

  int OpenForReading(const fs::path& file, std::unique_ptr<ReadableFile>& out) override {
    int fd = -1;
    if (const int e = OpenBeneath(file, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, fd); e != 0) {
      return e;
    }
    // RegularFile has already closed `fd` when it fails. ENOENT makes a directory or a device read
    // as a missing file: 53 when the caller names a file.
    if (const int e = RegularFile(fd, ENOENT); e != 0) return e;
    out = std::make_unique<PosixFile>(fd);
    return 0;
  }

  int WriteWholeFile(const fs::path& file, const std::string& bytes) override {
    return WriteAll(file, O_TRUNC, bytes);
  }

  int AppendToFile(const fs::path& file, const std::string& bytes) override {
    return WriteAll(file, O_APPEND, bytes);
  }

  int MakeDirectories(const fs::path& dir) override {
    if (OnReadOnlyDrive(dir)) return EROFS;
    fs::path root;
    fs::path rest;
    fs::path made;
    // On a drive the walk starts at its root: with root /srv/c and rest A/B, it makes /srv/c/A
    // from /srv/c, then /srv/c/A/B from /srv/c/A.
    if (DriveOf(dir, root, rest)) {
      made = root;
    } else {
      rest = dir;
    }
    for (const fs::path& part : rest) {
      const fs::path parent = made;
      made /= part;
      // The first part of a path on no drive has no parent to open, so it is made by plain mkdir.
      if (parent.empty() || part == "/") {
        if (mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        continue;
      }
      int fd = -1;
      if (const int e = OpenBeneath(parent, O_PATH | O_DIRECTORY, 0, fd, true); e != 0) return e;
      const int e = mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
      close(fd);
      if (e != 0) return e;
    }
    FileInfo st;
    // EEXIST above says only that the name is taken, perhaps by a file, so the finished path must
    // still prove to be a directory.
    if (const int e = Stat(dir, true, st); e != 0) return e;
    return S_ISDIR(st.mode) ? 0 : ENOTDIR;
  }

  // The name is taken from the directory it stands in, itself opened beneath
  // the drive: a link is removed, never what it leads to.
  int Remove(const fs::path& file) override {
    if (OnReadOnlyDrive(file)) return EROFS;
    int fd = -1;
    if (const int e = OpenBeneath(file.parent_path(), O_PATH | O_DIRECTORY, 0, fd, true); e != 0) {
      return e;
    }
    // Only a file or a link is a file DOS deletes (a FIFO is none).
    struct stat st {};
    // The check and the unlinkat use the same directory descriptor, so renaming the parent in
    // between cannot turn the removal to another directory.
    int e = fstatat(fd, file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (e == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) e = ENOENT;
    if (e == 0 && unlinkat(fd, file.filename().c_str(), 0) != 0) e = errno;
    close(fd);
    return e;
  }

  int Access(const fs::path& path, int mode) override {
    int fd = -1;
    if (const int e = OpenBeneath(path, O_PATH, 0, fd); e != 0) return e;
    // Asked of the descriptor, not of the path again, so both this and the fallback judge the very
    // file that was opened.
    int e = faccessat(fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0 ? 0 : errno;
    if (e == EINVAL) {  // a C library without faccessat2: the descriptor's own name
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      e = faccessat(AT_FDCWD, self.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
    }
    close(fd);
    return e;
  }

  int Canonical(const fs::path& path, fs::path& out) override {
    // Given a null buffer, realpath allocates the result, which must go back through free.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    out = resolved;
    std::free(resolved);
    return 0;
  }

 private:
  // 0 when the descriptor is of a regular file; else it is closed and
  // `otherwise` given.
  static int RegularFile(int fd, int otherwise) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return 0;
    close(fd);
    return otherwise;
  }

  // Opens the file for writing with `how` (O_TRUNC or O_APPEND) and writes all of `bytes`.
  static int WriteAll(const fs::path& file, int how, const std::string& bytes) {
    // Must come before the open, where O_CREAT or O_TRUNC would already change the drive.
    if (OnReadOnlyDrive(file)) return EROFS;
    int fd = -1;
    if (const int e = OpenBeneath(file, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | how, 0666, fd);
        e != 0) {
      return e;
    }
    if (const int e = RegularFile(fd, EACCES); e != 0) return e;
    int error = 0;
    // write may take only part: if 4 of 10 bytes go, the next round sends 6 from offset 4. A
    // result of 0 becomes EIO rather than looping forever. Empty `bytes` skip the loop, but the
    // open has already created or truncated the file.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // close can report a write that failed late; it counts only when no earlier error is held.
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
  }
};

// Returned by reference so that Use can assign it. Null stands for Posix(), and the Env is not
// owned, so it must outlive its time in place.
Env*& Installed() {
  static Env* env = nullptr;
  return env;
}

}  // namespace

std::time_t Env::Now() { return std::time(nullptr); }

Env& Posix() {
  static PosixEnv env;
  return env;
}

Env& Current() { return Installed() != nullptr ? *Installed() : Posix(); }

// The result is never null, so passing it to Use again restores the earlier state.
Env* Use(Env* env) {
  Env* before = &Current();
  Installed() = env;
  return before;
}

// A failed open leaves `out` as it was; a read that fails midway leaves the blocks read so far in
// it.
int ReadWholeFile(const fs::path& file, std::string& out) {
  std::unique_ptr<ReadableFile> in;
  if (const int e = Current().OpenForReading(file, in); e != 0) return e;
  out.clear();
  char buffer[64 * 1024];
  for (;;) {
    int error = 0;
    const long n = in->Read(buffer, sizeof buffer, error);
    if (n < 0) return error;
    if (n == 0) return 0;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

int DosNumber(int hostErrno, Names names, int otherwise) {
  struct Row {
    int hostErrno;
    int number;
  };
  static constexpr Row kTable[] = {
      {ENOTDIR, err::kPathNotFound},   {EACCES, err::kPermissionDenied},
      {EPERM, err::kPermissionDenied}, {EROFS, err::kPermissionDenied},
      {ENOSPC, err::kDiskFull},        {EDQUOT, err::kDiskFull},
      {EFBIG, err::kDiskFull},         {ETXTBSY, err::kFileAccess},
      {EBUSY, err::kFileAccess},
  };
  // These two depend on what the caller was naming, so they cannot stand in the table. EROFS, say,
  // gives 70 either way, and EIO, found nowhere, gives `otherwise`.
  if (hostErrno == ENOENT || hostErrno == EXDEV) {
    return names == Names::kFile ? err::kFileNotFound : err::kPathNotFound;
  }
  for (const Row& row : kTable) {
    if (row.hostErrno == hostErrno) return row.number;
  }
  return otherwise;
}

void RaiseHostError(int hostErrno, Names names, const std::string& detail, int otherwise) {
  // The system's own text for EXDEV speaks of a cross-device link, which would mislead here.
  const std::string why =
      hostErrno == EXDEV ? "the path leads outside the drives" : std::strerror(hostErrno);
  Raise(DosNumber(hostErrno, names, otherwise), detail + ": " + why);
}

}  // namespace plat::host
