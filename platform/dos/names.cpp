// The 8.3 view of host directories: which DOS name each host entry shows
// under, and which entries a DOS program can see at all.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/text/sjis.h"
#include "platform/text/utf8.h"

namespace plat::detail {
namespace {

using sjis::CharLength;

// A single-byte character that may not stand in a DOS name.
bool Forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr(" \"*+,./:;<=>?[\\]|", c) != nullptr;
}

std::uint32_t Fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The first characters of `part` that may stand in a DOS name, upper-cased,
// at most `maxBytes` bytes (a double-byte character is never cut).
std::string ValidChars(std::string_view part, std::size_t maxBytes) {
  std::string out;
  for (std::size_t i = 0; i < part.size();) {
    const std::size_t n = CharLength(part, i);
    if (n == 1 && Forbidden(static_cast<unsigned char>(part[i]))) {
      ++i;
      continue;
    }
    if (out.size() + n > maxBytes) break;
    out += UpperSjis(part.substr(i, n));
    i += n;
  }
  return out;
}

// Position of the last dot that is a character of its own, or npos.
std::size_t LastDot(std::string_view s) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (s[i] == '.') dot = i;
  }
  return dot;
}

// What an alias is made of: the valid characters of the name's base (at
// most 7 bytes) and of its extension (at most 3).
struct AliasParts {
  std::string base;
  std::string ext;
};

AliasParts PartsOf(std::string_view sjisName) {
  std::string_view name = sjisName;
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  const std::size_t dot = LastDot(name);
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  return {ValidChars(base, 7),
          dot == std::string_view::npos ? std::string() : ValidChars(name.substr(dot + 1), 3)};
}

// The alias numbers a family of names has used: FirstFreeFrom(n) is the
// lowest number from n on that is not used, found by following "next" links
// that are shortened on the way (so a long run of used numbers costs little).
class NumbersUsed {
 public:
  unsigned FirstFreeFrom(unsigned n) {
    unsigned m = n;
    for (auto it = next_.find(m); it != next_.end(); it = next_.find(m)) m = it->second;
    for (auto it = next_.find(n); it != next_.end() && it->second != m; it = next_.find(n)) {
      n = std::exchange(it->second, m);
    }
    return m;
  }
  void Use(unsigned n) { next_[n] = n + 1; }

 private:
  std::unordered_map<unsigned, unsigned> next_;
};

std::string MakeAlias(const AliasParts& parts, unsigned number) {
  const std::string tail = "~" + std::to_string(number);
  const std::size_t room = tail.size() < 8 ? 8 - tail.size() : 1;
  std::size_t cut = 0;
  while (cut < parts.base.size() && cut + CharLength(parts.base, cut) <= room) {
    cut += CharLength(parts.base, cut);
  }
  std::string alias = cut == 0 ? std::string("_") : parts.base.substr(0, cut);
  alias += tail;
  if (!parts.ext.empty()) alias += "." + parts.ext;
  return alias;
}

}  // namespace

std::string UpperSjis(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += CharLength(out, i)) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

bool Fits83(std::string_view name) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = CharLength(name, i);
    if (n == 1 && name[i] == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    } else if (n == 1 && Forbidden(static_cast<unsigned char>(name[i]))) {
      return false;
    }
    i += n;
  }
  const std::size_t baseLen = dot == std::string_view::npos ? name.size() : dot;
  const std::size_t extLen = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  if (baseLen == 0 || baseLen > 8 || extLen > 3) return false;
  return dot == std::string_view::npos || extLen > 0;
}

std::string HostNameToSjis(std::string_view hostName) {
  const bool ascii = std::all_of(hostName.begin(), hostName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !utf8::IsValid(hostName)) return std::string(hostName);
  return sjis::FromUtf8(hostName);
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> sjisNames(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) sjisNames[i] = HostNameToSjis(hostNames[i]);

  std::vector<std::string> result(hostNames.size());
  std::set<std::string> taken;
  // Names that fit take their upper-case form; among names that differ only
  // in case, the one already in upper case wins, else the first in byte order.
  std::vector<std::size_t> fitting;
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    (Fits83(sjisNames[i]) ? fitting : rest).push_back(i);
  }
  std::vector<bool> isUpper(hostNames.size());
  for (std::size_t i : fitting) isUpper[i] = UpperSjis(sjisNames[i]) == sjisNames[i];
  std::sort(fitting.begin(), fitting.end(), [&](std::size_t a, std::size_t b) {
    if (isUpper[a] != isUpper[b]) return static_cast<bool>(isUpper[a]);
    return hostNames[a] < hostNames[b];
  });
  std::vector<std::size_t> losers;
  for (std::size_t i : fitting) {
    std::string upper = UpperSjis(sjisNames[i]);
    if (taken.insert(upper).second) {
      result[i] = std::move(upper);
    } else {
      losers.push_back(i);
    }
  }
  rest.insert(rest.end(), losers.begin(), losers.end());
  // Every other name gets an alias whose number comes from a hash of the host
  // name; a taken alias moves on to the next number.
  std::sort(rest.begin(), rest.end(),
            [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
  // Names of one family (same base and extension) give the same alias for
  // the same number, so each family remembers the numbers it has used and a
  // probe skips them at once: many long names with a common beginning would
  // otherwise try every used number one by one.
  std::map<std::string, NumbersUsed> families;
  for (std::size_t i : rest) {
    const AliasParts parts = PartsOf(sjisNames[i]);
    NumbersUsed& used = families[parts.base + '\0' + parts.ext];
    unsigned number = used.FirstFreeFrom(Fnv1a(hostNames[i]) % 99 + 1);
    std::string alias = MakeAlias(parts, number);
    while (!taken.insert(alias).second) {
      used.Use(number);
      number = used.FirstFreeFrom(number + 1);
      alias = MakeAlias(parts, number);
    }
    used.Use(number);
    result[i] = std::move(alias);
  }
  return result;
}

namespace {

// The mapped drive directories with every symlink followed (those that
// cannot be resolved left out).
std::vector<fs::path> CanonicalRoots() {
  std::vector<fs::path> roots;
  for (const auto& [letter, drive] : State().drives) {
    std::error_code ec;
    fs::path root = fs::canonical(drive.host, ec);
    if (!ec) roots.push_back(std::move(root));
  }
  return roots;
}

// True when the host path lies inside one of `roots` after every symlink is followed.
bool InsideRoots(const fs::path& hostPath, const std::vector<fs::path>& roots) {
  std::error_code ec;
  const fs::path target = fs::canonical(hostPath, ec);
  if (ec) return false;
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first ==
           root.end();
  });
}

// The names of the last directories listed, so that walking a path again
// does not work out every alias again while the directory holds the same names.
struct Named {
  std::vector<std::string> hosts;
  std::vector<std::string> dos;
};
std::map<std::string, Named>& RecentNames() {
  static std::map<std::string, Named> recent;
  return recent;
}

}  // namespace

void ForgetDirectoryNames() { RecentNames().clear(); }

std::vector<DirEntry> ListDirectory(const fs::path& hostDir, bool withDetails) {
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) {
    const int e = errno;
    if (e == EACCES || e == EPERM) Raise(err::kPermissionDenied, "cannot read " + hostDir.string());
    if (e == ENOENT || e == ENOTDIR) Raise(err::kPathNotFound, "no directory " + hostDir.string());
    Raise(err::kDiskMedia, "cannot read " + hostDir.string() + ": " + std::strerror(e));
  }
  std::vector<DirEntry> entries;
  // Worked out at the first symlink, for every other one of the directory.
  std::optional<std::vector<fs::path>> roots;
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir);
    if (d == nullptr) {
      const int e = errno;
      closedir(dir);
      if (e != 0)
        Raise(err::kDiskMedia, "cannot read " + hostDir.string() + ": " + std::strerror(e));
      break;
    }
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    const fs::path full = hostDir / std::string(name);
    const bool link = d->d_type == DT_LNK || d->d_type == DT_UNKNOWN;
    struct stat st {};
    if (withDetails || link || d->d_type != DT_REG) {
      if (stat(full.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // dangling link, or gone meanwhile
        const int e = errno;
        closedir(dir);
        Raise(err::kDiskMedia, "cannot read " + full.string() + ": " + std::strerror(e));
      }
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    } else {
      st.st_mode = S_IFREG;
    }
    if (link) {
      struct stat lst {};
      if (lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (!roots) roots = CanonicalRoots();
        if (!InsideRoots(full, *roots)) continue;
      }
    }
    DirEntry e;
    e.host = std::string(name);
    e.isDir = S_ISDIR(st.st_mode);
    e.attr = static_cast<std::uint8_t>((e.isDir ? kAttrDirectory : kAttrArchive) |
                                       (name.front() == '.' ? kAttrHidden : 0));
    e.size = e.isDir ? 0 : static_cast<std::uint64_t>(st.st_size);
    e.mtime = st.st_mtime;
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
  std::vector<std::string> hostNames;
  hostNames.reserve(entries.size());
  for (const auto& e : entries) hostNames.push_back(e.host);
  std::map<std::string, Named>& recent = RecentNames();
  auto it = recent.find(hostDir.string());
  if (it == recent.end() || it->second.hosts != hostNames) {
    if (recent.size() >= 64) recent.clear();
    std::vector<std::string> dosNames = AssignDosNames(hostNames);
    it = recent.insert_or_assign(hostDir.string(), Named{hostNames, std::move(dosNames)}).first;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].dos = it->second.dos[i];
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.dos < b.dos; });
  return entries;
}

}  // namespace plat::detail
