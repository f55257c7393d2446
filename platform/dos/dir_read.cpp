// Reading a host directory as DOS sees it: its entries, the kind, size and
// time of each, and their DOS names (alias.cpp), worked out beside the
// looking for a large directory.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/dos/dir_cache.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"

namespace plat::detail {

std::string_view Listing::Keep(std::string_view hostName) {
  if (usedInLast_ + hostName.size() > kBlockBytes || blocks_.empty()) {
    blocks_.push_back(std::make_unique<char[]>(std::max(kBlockBytes, hostName.size())));
    usedInLast_ = 0;
  }
  char* at = blocks_.back().get() + usedInLast_;
  std::memcpy(at, hostName.data(), hostName.size());
  usedInLast_ += hostName.size();
  return {at, hostName.size()};
}

namespace {

// From this many entries on, the DOS names are worked out on a thread of
// their own while the entries are looked at on the host: they depend on the
// names alone, and the looking is time spent waiting on the kernel.
constexpr std::size_t kNamedBeside = 512;

// NAME_MAX: the longest name a Linux file system holds.
constexpr std::size_t kMostNameBytes = 255;

// Every signal blocked in the calling thread while it lives; a thread started
// meanwhile keeps that mask for good.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

// The names come first, as the host lists them; then each entry is looked at
// (its kind, size and time), and those a DOS program cannot see are left out:
// neither a regular file nor a directory, a dangling link, a link that leads
// out of the drives (looked up beneath them by the host seam). An entry the
// host gives no kind for (DT_UNKNOWN) is looked at like a link.
Listing ReadDirectory(const fs::path& hostDir, bool withDetails, DirectoryCache& cache) {
  std::unique_ptr<host::Directory> dir;
  if (const int e = host::Current().OpenDirectory(hostDir, dir); e != 0) {
    host::RaiseHostError(e, host::Names::kDirectory, "cannot read " + hostDir.string());
  }
  Listing listing;
  std::vector<DirEntry>& entries = listing.entries;
  std::vector<unsigned char> kinds;  // d_type, until each entry is looked at
  for (;;) {
    int error = 0;
    const std::optional<host::Entry> d = dir->Next(error);
    if (!d) {
      if (error != 0) {
        host::RaiseHostError(error, host::Names::kDirectory, "cannot read " + hostDir.string());
      }
      break;
    }
    if (d->name == "." || d->name == "..") continue;
    if (d->name.size() > kMostNameBytes) continue;  // no host has one
    entries.emplace_back(listing.Keep(d->name), ShortName(), false, 0);
    kinds.push_back(d->type);
  }

  // The names of a large directory are worked out beside the looking, on the
  // guess that every entry stays; the thread reads only the host names,
  // which nothing changes until it is done. (A future of std::async waits
  // for its thread when it goes, also when the looking raises an error.)
  const std::string key = hostDir.string();
  const std::uint64_t hashOfAll = NamesHash(entries);
  std::future<std::vector<ShortName>> beside;
  if (entries.size() >= kNamedBeside && cache.Names(key, hashOfAll, entries.size()) == nullptr) {
    try {
      // The thread takes no signal: they stay with the program's own thread.
      const SignalsBlocked blocked;
      beside = std::async(std::launch::async, [&entries] { return AssignShortNames(entries); });
    } catch (const std::system_error&) {
      // No thread to be had: the names are worked out after the looking.
    }
  }

  // An entry left out keeps attribute 0 (one that stays is a file or a
  // directory) and goes when the looking is done.
  std::string name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DirEntry& e = entries[i];
    name.assign(e.host());
    host::FileInfo st;
    if (withDetails || kinds[i] != DT_REG) {
      if (const int err = dir->StatEntry(name, true, st); err != 0) {
        // Dangling, a loop, out of the drives, or gone meanwhile.
        if (err == ENOENT || err == ELOOP || err == EXDEV) continue;
        host::RaiseHostError(err, host::Names::kFile, "cannot read " + (hostDir / name).string());
      }
      if (!S_ISREG(st.mode) && !S_ISDIR(st.mode)) continue;
    } else {
      st.mode = S_IFREG;
    }
    // Field by field: the host name may be being read beside.
    e.isDir = S_ISDIR(st.mode);
    e.attr = static_cast<std::uint8_t>((e.isDir ? kAttrDirectory : kAttrArchive) |
                                       (name.front() == '.' ? kAttrHidden : 0));
    e.size =
        e.isDir ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(st.size, 0xFFFFFFFFu));
    e.mtime = st.mtime;
  }

  std::optional<std::vector<ShortName>> guessed;
  if (beside.valid()) guessed = beside.get();
  const bool allStay = std::erase_if(entries, [](const DirEntry& e) { return e.attr == 0; }) == 0;
  if (!allStay) guessed.reset();  // it counted the entries left out
  // The names kept for the directory serve while it holds the same names.
  const std::uint64_t hash = allStay ? hashOfAll : NamesHash(entries);
  const std::vector<ShortName>* dos = cache.Names(key, hash, entries.size());
  if (dos == nullptr) {
    dos = &cache.KeepNames(key, hash, guessed ? std::move(*guessed) : AssignShortNames(entries));
  }
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].dos = (*dos)[i];
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.dos < b.dos; });
  return listing;
}

}  // namespace plat::detail
