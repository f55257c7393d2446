// Readings of host directories kept while the directory stays as it was, and
// the DOS names worked out for them: one cache, with the rule for when what
// it keeps may serve. Inside the drive services only.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/dos/host.h"

namespace plat::detail {

class DirectoryCache {
 public:
  // A reading of the directory: a kept one while the rule allows (below),
  // else read now (and kept when the rule allows that).
  //
  // A kept reading serves a reading without details only, and only while
  // - the caller may read the directory (searched and listed, asked of the
  //   host every time: a reading is no leave to see a directory later),
  // - the directory is the one read (device and inode), and
  // - neither its time of change of entries (st_mtim) nor that of the
  //   directory itself (st_ctim: its permissions too) moved since.
  // A reading is kept only when the directory had not changed for
  // kSettledSeconds before it was read, by the host seam's clock: a change
  // within the same tick of the file system's clock would leave its times
  // as they were.
  //
  // What is kept is names and sizes: where a name leads is looked up again
  // at every use, beneath the drive (host.h).
  std::shared_ptr<const Listing> List(const std::filesystem::path& hostDir, bool withDetails);

  // The DOS names kept for the directory `key` while it lists `count` names
  // whose hash (NamesHash) is `hash`; null when none are. (A listing shares
  // them.)
  using Names83 = std::shared_ptr<const std::vector<ShortName>>;
  Names83 Names(const std::string& key, std::uint64_t hash, std::size_t count) const;
  Names83 KeepNames(const std::string& key, std::uint64_t hash, std::vector<ShortName> dos);

  // Everything kept goes.
  void Clear();

  static constexpr std::time_t kSettledSeconds = 2;
  static constexpr std::size_t kMostEntriesKept = 200000;
  static constexpr std::size_t kMostNamesKept = 64;

 private:
  // The names of the last directories listed, so that walking a path again
  // does not work out every alias again while the directory holds the same
  // names. They are known again by their count and a 64-bit hash of them in
  // the order the host lists them, not by a second copy of them: the DOS
  // names are kept in that order, and a host may list the same names in
  // another (tmpfs lists a file made again last).
  struct Named {
    std::uint64_t names = 0;
    std::size_t count = 0;
    Names83 dos;
  };
  struct Reading {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};    // of its entries
    timespec inodeTime{};  // of the directory itself
    std::shared_ptr<const Listing> entries;
  };
  static bool Same(const Reading& kept, const host::FileInfo& now);
  static bool Settled(const host::FileInfo& st, std::time_t now);

  std::map<std::string, Named> names_;
  std::map<std::string, Reading> readings_;
};

// The cache of the process.
DirectoryCache& Directories();

// A 64-bit hash of host names kept in a listing, in the order given.
std::uint64_t NamesHash(const Listing& listing, const std::vector<std::uint32_t>& kept);

// The directory as it is now on the host, its DOS names taken from `cache`
// while it holds the same names (dir_read.cpp).
Listing ReadDirectory(const std::filesystem::path& hostDir, bool withDetails,
                      DirectoryCache& cache);

}  // namespace plat::detail
