// The host's file system as the platform sees it: every call the platform
// makes of it goes through the current Env, a small interface with the POSIX
// calls behind it by default. Tests put an Env of their own in its place (one
// that fails a call in the middle of an operation, platform/testing).
//
// Calls give 0 or the errno of the failure; DosNumber turns an errno into the
// DOS error number a program sees, from one table for every operation.
//
// The host's own calls open a path below a drive's host directory beneath
// that directory at the moment of the call (beneath.h): a symlink that leads
// out of the drives, however it changed since the directory was listed,
// fails the call with EXDEV. A file to read or write must be a regular file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"

namespace plat::host {

namespace fs = std::filesystem;

// What stat and lstat tell.
struct FileInfo {
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};  // st_mtim
  timespec changed{};   // st_ctim
};

// A name of a directory as readdir gives it, with its d_type.
struct Entry {
  std::string name;
  unsigned char type = 0;
};

class Directory {
 public:
  virtual ~Directory() = default;
  // The next entry ("." and ".." too), or nullopt at the end; `error` is the
  // errno when the read failed.
  virtual std::optional<Entry> Next(int& error) = 0;
  // stat (lstat when `followLinks` is false) of an entry of the directory.
  virtual int StatEntry(const std::string& name, bool followLinks, FileInfo& out) = 0;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Up to `n` bytes into `buffer` (0 at the end of the file); -1 with `error`
  // set when the read failed.
  virtual long Read(char* buffer, std::size_t n, int& error) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  virtual int OpenDirectory(const fs::path& dir, std::unique_ptr<Directory>& out) = 0;
  // stat, or lstat when `followLinks` is false.
  virtual int Stat(const fs::path& path, bool followLinks, FileInfo& out) = 0;
  virtual int OpenForReading(const fs::path& file, std::unique_ptr<ReadableFile>& out) = 0;
  // Creates or truncates the file and writes all of `bytes` to it.
  virtual int WriteWholeFile(const fs::path& file, const std::string& bytes) = 0;
  // Writes all of `bytes` at the end of the file, made when absent.
  virtual int AppendToFile(const fs::path& file, const std::string& bytes) = 0;
  // Makes the directory and every missing one above it.
  virtual int MakeDirectories(const fs::path& dir) = 0;
  virtual int Remove(const fs::path& file) = 0;
  // faccessat with the effective ids; `mode` of R_OK, W_OK, X_OK.
  virtual int Access(const fs::path& path, int mode) = 0;
  // realpath: every symlink followed.
  virtual int Canonical(const fs::path& path, fs::path& out) = 0;
  // The time now, in seconds: how long a directory has stood unchanged.
  virtual std::time_t Now();

  // Called as each of these DOS operations begins; an Env for tests may fail
  // it with a DOS error of its choice. The host's own does nothing.
  virtual void BeginOperation(FaultPoint) {}
};

// The POSIX calls.
Env& Posix();
// The Env in use: Posix() unless a test put another in its place.
Env& Current();
// Puts `env` in place (nullptr: Posix() again); returns the one it replaces.
Env* Use(Env* env);

// The whole of a file, read through Current().
int ReadWholeFile(const fs::path& file, std::string& out);

// What the path of a failed call names, when the errno says it is missing.
enum class Names {
  kFile,       // a file that should be there: 53
  kDirectory,  // a directory, or the directory of a file to be made: 76
};

// The one table from errno to DOS error numbers:
//   ENOENT, EXDEV (out of    53 for a file, 76 for a directory
//     the drives)
//   ENOTDIR                 76 path not found
//   EACCES, EPERM, EROFS    70 permission denied
//   ENOSPC, EDQUOT, EFBIG   61 disk full
//   ETXTBSY, EBUSY          75 file in use
//   any other               `otherwise` (72, a host read error, unless given)
int DosNumber(int hostErrno, Names names, int otherwise = err::kDiskMedia);

// Raises DosNumber(...) with the detail and the host's own words for the errno.
[[noreturn]] void RaiseHostError(int hostErrno, Names names, const std::string& detail,
                                 int otherwise = err::kDiskMedia);

}  // namespace plat::host
