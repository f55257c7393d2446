// Reading a host directory as DOS sees it: its entries, the kind, size and
// time of each, and their DOS names (alias.cpp).
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/dos/dir_cache.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/dos/radix_sort.h"

namespace plat::detail {

std::uint32_t Listing::Keep(std::string_view hostName) {
  if (usedInLast_ + 1 + hostName.size() > lastBytes_) {
    // A small directory takes a small block; a large one blocks of the most.
    lastBytes_ = blocks_.empty() ? kFirstBlockBytes : std::min(kBlockBytes, 2 * lastBytes_);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(lastBytes_));
    usedInLast_ = 0;
  }
  char* at = blocks_.back().get() + usedInLast_;
  *at = static_cast<char>(hostName.size());
  std::memcpy(at + 1, hostName.data(), hostName.size());
  const auto place = static_cast<std::uint32_t>((blocks_.size() - 1) << 16 | usedInLast_);
  usedInLast_ += 1 + hostName.size();
  return place;
}

namespace {

// NAME_MAX: the longest name a Linux file system holds.
constexpr std::size_t kMostNameBytes = 255;

// Below this many names, the naming of a directory takes too little memory to
// be worth giving back (what malloc keeps of it, it keeps for the next use).
constexpr std::size_t kNamesWorthATrim = 1024;

}  // namespace

// The names come first, as the host lists them, and their DOS names are
// worked out from them on the guess that every entry stays; only then are the
// entries made, one for each name (so that the memory for them is taken once,
// and not while the DOS names are worked out). Then each entry is looked at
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
  std::vector<std::uint32_t>& kept = listing.kept;  // the names, in the host's order
  std::vector<unsigned char> kinds;                 // d_type, until each entry is looked at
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
    kept.push_back(listing.Keep(d->name));
    kinds.push_back(d->type);
  }

  kept.shrink_to_fit();
  const std::string key = hostDir.string();
  const std::uint64_t hashOfAll = NamesHash(listing, kept);
  DirectoryCache::Names83 known = cache.Names(key, hashOfAll, kept.size());
  std::optional<std::vector<ShortName>> guessed;
  if (known == nullptr) guessed = AssignShortNames(listing, kept);
  // What was worked out meanwhile goes back to the system before the entries
  // take their room. A small directory (each level of a path's walk) gives
  // back none of its own, but the trim would take from the program every
  // page that other work has freed and will want again (the store's page
  // cache of the last open, say).
  if (guessed && kept.size() >= kNamesWorthATrim) malloc_trim(0);

  std::vector<DirEntry>& entries = listing.entries;
  entries.resize(kept.size());
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].index = static_cast<std::uint32_t>(i);

  // An entry left out keeps attribute 0 (one that stays is a file or a
  // directory) and goes when the looking is done.
  std::string name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DirEntry& e = entries[i];
    name.assign(listing.Name(kept[i]));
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
    e.isDir = S_ISDIR(st.mode);
    e.attr = static_cast<std::uint8_t>((e.isDir ? kAttrDirectory : kAttrArchive) |
                                       (name.front() == '.' ? kAttrHidden : 0));
    e.size =
        e.isDir ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(st.size, 0xFFFFFFFFu));
    e.SetTime(st.mtime);
  }
  kinds = std::vector<unsigned char>();

  const bool allStay = std::erase_if(entries, [](const DirEntry& e) { return e.attr == 0; }) == 0;
  if (allStay) {
    listing.dos =
        known != nullptr ? std::move(known) : cache.KeepNames(key, hashOfAll, std::move(*guessed));
  } else {
    // The names were worked out for the entries left out too: those that
    // stay are numbered again, and named again unless the names are known.
    guessed.reset();
    std::vector<std::uint32_t> staying(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) {
      staying[j] = kept[entries[j].index];
      entries[j].index = static_cast<std::uint32_t>(j);
    }
    kept = std::move(staying);
    const std::uint64_t hash = NamesHash(listing, kept);
    listing.dos = cache.Names(key, hash, kept.size());
    if (listing.dos == nullptr) {
      listing.dos = cache.KeepNames(key, hash, AssignShortNames(listing, kept));
    }
  }
  const std::vector<ShortName>& dos = *listing.dos;
  // A DOS name's bytes after its end are zero, so its 12 bytes order it.
  RadixSort(
      entries.data(), entries.data() + entries.size(), 12,
      [&](const DirEntry& e, std::size_t d) {
        return static_cast<std::size_t>(static_cast<unsigned char>(dos[e.index].data()[d]));
      },
      [&](const DirEntry& a, const DirEntry& b) { return dos[a.index] < dos[b.index]; });
  return listing;
}

}  // namespace plat::detail
