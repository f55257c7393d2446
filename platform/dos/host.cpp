#include "platform/dos/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat::host {
namespace {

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
  explicit PosixDirectory(DIR* dir) : dir_(dir) {}
  ~PosixDirectory() override { closedir(dir_); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;

  std::optional<Entry> Next(int& error) override {
    errno = 0;
    const dirent* d = readdir(dir_);
    if (d == nullptr) {
      error = errno;
      return std::nullopt;
    }
    error = 0;
    return Entry{d->d_name, d->d_type};
  }

  int StatEntry(const std::string& name, bool followLinks, FileInfo& out) override {
    struct stat st {};
    if (fstatat(dirfd(dir_), name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    Fill(st, out);
    return 0;
  }

 private:
  DIR* dir_;
};

class PosixFile : public ReadableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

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

class PosixEnv : public Env {
 public:
  int OpenDirectory(const fs::path& dir, std::unique_ptr<Directory>& out) override {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return errno;
    out = std::make_unique<PosixDirectory>(d);
    return 0;
  }

  int Stat(const fs::path& path, bool followLinks, FileInfo& out) override {
    struct stat st {};
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return errno;
    Fill(st, out);
    return 0;
  }

  int OpenForReading(const fs::path& file, std::unique_ptr<ReadableFile>& out) override {
    // Non-blocking, so that a FIFO or a device never holds the open; only a
    // regular file is read, as fstat of this descriptor says (the name may
    // have passed to something else since it was looked at). What is not a
    // regular file counts as no file to read.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    const int e = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENOENT;
    if (e != 0) {
      close(fd);
      return e;
    }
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
    fs::path made;
    for (const fs::path& part : dir) {
      made /= part;
      if (mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }

  int Remove(const fs::path& file) override { return unlink(file.c_str()) == 0 ? 0 : errno; }

  int Access(const fs::path& path, int mode) override {
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
  }

  int Canonical(const fs::path& path, fs::path& out) override {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    out = resolved;
    std::free(resolved);
    return 0;
  }

 private:
  // Opens the file for writing with `how` (O_TRUNC or O_APPEND) and writes all of `bytes`.
  static int WriteAll(const fs::path& file, int how, const std::string& bytes) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
  }
};

Env*& Installed() {
  static Env* env = nullptr;
  return env;
}

}  // namespace

Env& Posix() {
  static PosixEnv env;
  return env;
}

Env& Current() { return Installed() != nullptr ? *Installed() : Posix(); }

Env* Use(Env* env) {
  Env* before = &Current();
  Installed() = env;
  return before;
}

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
  if (hostErrno == ENOENT) {
    return names == Names::kFile ? err::kFileNotFound : err::kPathNotFound;
  }
  for (const Row& row : kTable) {
    if (row.hostErrno == hostErrno) return row.number;
  }
  return otherwise;
}

void RaiseHostError(int hostErrno, Names names, const std::string& detail, int otherwise) {
  Raise(DosNumber(hostErrno, names, otherwise), detail + ": " + std::strerror(hostErrno));
}

}  // namespace plat::host
