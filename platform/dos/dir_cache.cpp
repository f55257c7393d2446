// The kept readings of directories and their DOS names (dir_cache.h).
#include "platform/dos/dir_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat::detail {

// The names cross over: the reading's `changed` is the host's `modified` (entries), and its
// `inodeTime` is the host's `changed` (the directory itself).
bool DirectoryCache::Same(const Reading& k, const host::FileInfo& st) {
  return k.device == st.device && k.inode == st.inode && k.changed.tv_sec == st.modified.tv_sec &&
         k.changed.tv_nsec == st.modified.tv_nsec && k.inodeTime.tv_sec == st.changed.tv_sec &&
         k.inodeTime.tv_nsec == st.changed.tv_nsec;
}

// Whole seconds, strictly more than the limit: a directory changed at 100 is not settled at 102
// but is at 103. A time ahead of the clock gives a negative difference and never settles.
bool DirectoryCache::Settled(const host::FileInfo& st, std::time_t now) {
  return now - std::max(st.modified.tv_sec, st.changed.tv_sec) > kSettledSeconds;
}

// The stat comes before the reading on purpose: a change made while the directory is read moves
// its times past those stored, so the next call reads again.
std::shared_ptr<const Listing> DirectoryCache::List(const fs::path& hostDir, bool withDetails) {
  host::Env& env = host::Current();
  host::FileInfo st;
  const bool known = env.Stat(hostDir, true, st) == 0 && S_ISDIR(st.mode);
  const std::string key = hostDir.string();
  // Sizes and times of the files can change without the directory changing:
  // a reading for them always reads.
  if (known && !withDetails && env.Access(hostDir, R_OK | X_OK) == 0) {
    const auto it = readings_.find(key);
    if (it != readings_.end() && Same(it->second, st)) return it->second.entries;
  }
  auto entries = std::make_shared<const Listing>(ReadDirectory(hostDir, withDetails, *this));
  // The old reading goes even when the new one may not be kept, and so is not counted in the total
  // below.
  readings_.erase(key);
  if (known && Settled(st, env.Now())) {
    std::size_t total = entries->size();
    for (const auto& [dir, k] : readings_) total += k.entries->size();
    // Everything goes at once, and the new reading is then kept even if it alone is over the
    // limit. Callers still holding a dropped listing keep it alive through their shared pointer.
    if (total > kMostEntriesKept) readings_.clear();
    readings_[key] = Reading{st.device, st.inode, st.modified, st.changed, entries};
  }
  return entries;
}

DirectoryCache::Names83 DirectoryCache::Names(const std::string& key, std::uint64_t hash,
                                              std::size_t count) const {
  const auto it = names_.find(key);
  if (it == names_.end() || it->second.names != hash || it->second.count != count) return nullptr;
  return it->second.dos;
}

// At the limit all names are dropped, even when `key` is already among them. The result is shared
// with the cache and outlives a later Clear().
DirectoryCache::Names83 DirectoryCache::KeepNames(const std::string& key, std::uint64_t hash,
                                                  std::vector<ShortName> dos) {
  if (names_.size() >= kMostNamesKept) names_.clear();
  const std::size_t count = dos.size();
  auto kept = std::make_shared<const std::vector<ShortName>>(std::move(dos));
  names_.insert_or_assign(key, Named{hash, count, kept});
  return kept;
}

void DirectoryCache::Clear() {
  names_.clear();
  readings_.clear();
}

DirectoryCache& Directories() {
  static DirectoryCache cache;
  return cache;
}

std::uint64_t NamesHash(const Listing& listing, const std::vector<std::uint32_t>& kept) {
  std::uint64_t hash = 0;
  // Eight bytes at a time: the hash is only ever compared with another of
  // this process.
  for (const std::uint32_t at : kept) {
    const std::string_view name = listing.Name(at);
    // The length goes into the seed because the last word is padded with zeros: a 10-byte name is
    // one full word, then 2 bytes and 6 zeros.
    std::uint64_t h = 14695981039346656037ull ^ name.size();
    for (std::size_t i = 0; i < name.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, name.data() + i, std::min<std::size_t>(8, name.size() - i));
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    // Multiplying between names makes their order count, as the DOS names are kept by position.
    hash = (hash ^ h) * 0x9E3779B97F4A7C15ull + 1;
  }
  return hash;
}

std::shared_ptr<const Listing> ListDirectory(const fs::path& hostDir, bool withDetails) {
  return Directories().List(hostDir, withDetails);
}

// Drops the kept readings as well as the names, so the next ListDirectory reads the host again.
void ForgetDirectoryNames() { Directories().Clear(); }

}  // namespace plat::detail
