// DOS names for host names: which 8.3 name each host entry of a directory
// shows under. Pure: it looks at the names alone, never at the host.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "platform/dos/dos_internal.h"
#include "platform/text/sjis.h"
#include "platform/text/utf8.h"

namespace plat::detail {
namespace {
using sjis::CharLength;

// A single-byte character that may not stand in a DOS name (a table: this
// is asked for every byte of every name of a directory).
constexpr std::array<bool, 256> kForbidden = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
  t[0x7F] = true;
  for (char c : std::string_view(" \"*+,./:;<=>?[\\]|")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();
bool Forbidden(unsigned char c) { return kForbidden[c]; }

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
    if (n == 1 && part[i] >= 'a' && part[i] <= 'z') {
      out += static_cast<char>(part[i] - 'a' + 'A');
    } else {
      out.append(part.substr(i, n));
    }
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
// The numbers of a family run from 1 to about the family's size, so the
// links are kept by number (0: the number is free).
class NumbersUsed {
 public:
  unsigned FirstFreeFrom(unsigned n) {
    unsigned m = n;
    while (Used(m)) m = next_[m];
    while (Used(n) && next_[n] != m) n = std::exchange(next_[n], m);
    return m;
  }
  void Use(unsigned n) {
    if (n >= next_.size()) next_.resize(std::max<std::size_t>(n + 1, next_.size() * 2));
    next_[n] = n + 1;
  }

 private:
  bool Used(unsigned n) const { return n < next_.size() && next_[n] != 0; }
  std::vector<unsigned> next_;
};

// The names given out so far, as indices into the names assigned: an open
// hash table of 4 bytes a slot rather than a node for every name.
class NamesTaken {
 public:
  NamesTaken(const std::vector<ShortName>& names, std::size_t most) : names_(names) {
    std::size_t slots = 16;
    for (shift_ = 60; slots < 2 * most; --shift_) slots *= 2;
    slots_.assign(slots, 0);
  }
  bool Has(std::string_view name) const { return slots_[SlotOf(name)] != 0; }
  // Takes names_[index], which is not taken yet.
  void Take(std::size_t index) {
    slots_[SlotOf(names_[index].view())] = static_cast<std::uint32_t>(index + 1);
  }

 private:
  // The slot holding `name`, or the empty slot where it would go.
  std::size_t SlotOf(std::string_view name) const {
    // The hash's low bits alone spread names that differ in a digit badly:
    // its product with the golden ratio is taken from the top.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = (Fnv1a(name) * 0x9E3779B97F4A7C15ull) >> shift_;
    while (slots_[at] != 0 && names_[slots_[at] - 1].view() != name) at = (at + 1) & mask;
    return at;
  }
  const std::vector<ShortName>& names_;
  unsigned shift_ = 60;               // 64 less the bits of a slot number
  std::vector<std::uint32_t> slots_;  // index + 1; 0 when empty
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
  if (name.size() > 12) return false;  // more than 8, a dot and 3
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

namespace {

// Sorts indices by their host names. The names of one directory often share
// a long beginning, and are read from all over memory: they are compared by
// the 8 bytes after the beginning that all share first, kept with the index.
template <class NameAt>
void SortByHostName(std::vector<std::uint32_t>& indices, const NameAt& hostName) {
  if (indices.size() < 2) return;
  const std::string_view first = hostName(indices.front());
  std::size_t common = first.size();
  for (std::uint32_t i : indices) {
    const std::string_view name = hostName(i);
    common = static_cast<std::size_t>(std::mismatch(first.begin(),
                                                    first.begin() + static_cast<long>(common),
                                                    name.begin(), name.end())
                                          .first -
                                      first.begin());
  }
  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(indices.size());
  for (std::uint32_t i : indices) {
    const std::string_view name = hostName(i);
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t at = common + k;
      key = key << 8 | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0u);
    }
    keyed.push_back({key, i});
  }
  // A name holds no zero byte, so a shorter one's zero fill orders it first.
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return hostName(a.index) < hostName(b.index);
  });
  for (std::size_t k = 0; k < keyed.size(); ++k) indices[k] = keyed[k].index;
}

// The DOS names of `count` host names, the i-th being hostName(i) (a view
// that stays valid throughout).
template <class NameAt>
std::vector<ShortName> AssignShortNames(std::size_t count, const NameAt& hostName) {
  // The Shift-JIS form of each name: most names are ASCII and are their own
  // form, so only the others are converted and kept (and the list of forms
  // is made only when there are any).
  std::map<std::size_t, std::string> converted;
  std::vector<std::string_view> ownForms;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view h = hostName(i);
    if (std::any_of(h.begin(), h.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      if (ownForms.empty()) {
        ownForms.reserve(count);
        for (std::size_t j = 0; j < count; ++j) ownForms.push_back(hostName(j));
      }
      ownForms[i] = converted[i] = HostNameToSjis(h);
    }
  }
  const auto sjisName = [&](std::size_t i) { return ownForms.empty() ? hostName(i) : ownForms[i]; };

  std::vector<std::uint32_t> fitting;
  std::vector<std::uint32_t> rest;
  for (std::uint32_t i = 0; i < count; ++i) {
    (Fits83(sjisName(i)) ? fitting : rest).push_back(i);
  }
  SortByHostName(rest, hostName);

  std::vector<ShortName> result(count);
  NamesTaken taken(result, count);
  // Names that fit take their upper-case form; among names that differ only
  // in case, the one already in upper case wins, else the first in byte order.
  std::vector<bool> isUpper(count);
  for (std::uint32_t i : fitting) isUpper[i] = UpperSjis(sjisName(i)) == sjisName(i);
  std::sort(fitting.begin(), fitting.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (isUpper[a] != isUpper[b]) return static_cast<bool>(isUpper[a]);
    return hostName(a) < hostName(b);
  });
  std::vector<std::uint32_t> losers;
  for (std::uint32_t i : fitting) {
    const std::string upper = UpperSjis(sjisName(i));
    if (!taken.Has(upper)) {
      result[i] = upper;
      taken.Take(i);
    } else {
      losers.push_back(i);
    }
  }
  // Every other name gets an alias whose number comes from a hash of the host
  // name, in the order of the host names; a taken alias moves on to the next
  // number.
  if (!losers.empty()) {
    SortByHostName(losers, hostName);
    std::vector<std::uint32_t> all;
    all.reserve(rest.size() + losers.size());
    std::merge(rest.begin(), rest.end(), losers.begin(), losers.end(), std::back_inserter(all),
               [&](std::uint32_t a, std::uint32_t b) { return hostName(a) < hostName(b); });
    rest = std::move(all);
  }
  // Names of one family (same base and extension) give the same alias for
  // the same number, so each family remembers the numbers it has used and a
  // probe skips them at once: many long names with a common beginning would
  // otherwise try every used number one by one.
  std::map<std::string, NumbersUsed> families;
  for (std::uint32_t i : rest) {
    const AliasParts parts = PartsOf(sjisName(i));
    NumbersUsed& used = families[parts.base + '\0' + parts.ext];
    unsigned number = used.FirstFreeFrom(Fnv1a(hostName(i)) % 99 + 1);
    std::string alias = MakeAlias(parts, number);
    while (taken.Has(alias)) {
      used.Use(number);
      number = used.FirstFreeFrom(number + 1);
      alias = MakeAlias(parts, number);
    }
    used.Use(number);
    result[i] = alias;
    taken.Take(i);
  }
  return result;
}

}  // namespace

std::vector<std::string> AssignDosNames(const std::vector<std::string>& hostNames) {
  return AssignDosNames(std::vector<std::string_view>(hostNames.begin(), hostNames.end()));
}

std::vector<std::string> AssignDosNames(const std::vector<std::string_view>& hostNames) {
  const std::vector<ShortName> names =
      AssignShortNames(hostNames.size(), [&](std::size_t i) { return hostNames[i]; });
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const ShortName& n : names) out.emplace_back(n.view());
  return out;
}

std::vector<ShortName> AssignShortNames(const std::vector<DirEntry>& entries) {
  return AssignShortNames(entries.size(), [&](std::size_t i) { return entries[i].host(); });
}

}  // namespace plat::detail
