// DOS names for host names: which 8.3 name each host entry of a directory
// shows under. Pure: it looks at the names alone, never at the host.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "platform/dos/dos_internal.h"
#include "platform/dos/radix_sort.h"
#include "platform/text/sjis.h"
#include "platform/text/utf8.h"

namespace plat::detail {
namespace {

// sjis::CharLength, here where it is asked for every byte of every name of a
// directory: a lead byte with a byte after it starts a double-byte character.
inline std::size_t CharLength(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const auto b = static_cast<unsigned char>(s[pos]);
  return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && pos + 1 < s.size() ? 2 : 1;
}

// Eight bytes at a time: this is asked of every name of a directory.
bool IsAscii(std::string_view s) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    seen |= word;
  }
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return (seen & 0x8080808080808080ull) == 0;
}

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
// at most `maxBytes` bytes (a double-byte character is never cut), held in
// one number, the first byte lowest, and their length. Kept in a register and
// stored whole: read back in other pieces than it was written in, a name
// would stall the processor. `ascii`: the part holds no byte above 7Fh.
struct Chars {
  std::uint64_t bytes = 0;
  std::uint8_t size = 0;
};
Chars ValidChars(std::string_view part, std::size_t maxBytes, bool ascii) {
  std::uint64_t bytes = 0;
  std::size_t size = 0;
  for (std::size_t i = 0; i < part.size();) {
    const std::size_t n = ascii ? 1 : CharLength(part, i);
    const auto c = static_cast<unsigned char>(part[i]);
    if (n == 1 && Forbidden(c)) {
      ++i;
      continue;
    }
    if (size + n > maxBytes) break;
    if (n == 1) {
      bytes |= std::uint64_t{c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c}
               << (8 * size);
    } else {
      bytes |= (std::uint64_t{c} | std::uint64_t{static_cast<unsigned char>(part[i + 1])} << 8)
               << (8 * size);
    }
    size += n;
    i += n;
  }
  return {bytes, static_cast<std::uint8_t>(size)};
}

// Position of the last dot that is a character of its own, or npos; `ascii`
// when the name is known to hold no byte above 7Fh.
std::size_t LastDot(std::string_view s, bool ascii) {
  if (ascii || IsAscii(s)) return s.rfind('.');  // every byte a character of its own
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (s[i] == '.') dot = i;
  }
  return dot;
}

// What an alias is made of: the valid characters of the name's base (at
// most 7 bytes) and of its extension (at most 3), each held in a number (the
// first byte lowest: every name of a directory without an alias of its own
// has them worked out).
struct AliasParts {
  std::uint64_t base = 0;
  std::uint32_t ext = 0;
  std::uint8_t baseSize = 0;
  std::uint8_t extSize = 0;
  friend bool operator==(const AliasParts&, const AliasParts&) = default;
};

AliasParts PartsOf(std::string_view sjisName, bool ascii) {
  std::string_view name = sjisName;
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  const std::size_t dot = LastDot(name, ascii);
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const Chars b = ValidChars(base, 7, ascii);
  const Chars e =
      dot == std::string_view::npos ? Chars{} : ValidChars(name.substr(dot + 1), 3, ascii);
  return {b.bytes, static_cast<std::uint32_t>(e.bytes), b.size, e.size};
}

// The bytes of a part (AliasParts::base or ext).
std::string PartText(std::uint64_t bytes, std::size_t size) {
  char text[8];
  std::memcpy(text, &bytes, sizeof text);
  return std::string(text, size);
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
    // Grown by an eighth: a family of a large directory runs to about as many
    // numbers as it has names.
    if (n >= next_.size()) next_.resize(std::max<std::size_t>(n + 1, next_.size() * 9 / 8 + 16));
    next_[n] = n + 1;
  }

 private:
  bool Used(unsigned n) const { return n < next_.size() && next_[n] != 0; }
  std::vector<unsigned> next_;
};

// The names given out so far, as indices into the names assigned: an open
// hash table of 4 bytes a slot rather than a node for every name, filled up
// to four fifths. A slot holds the index (plus 1; 0 when empty) in its low
// bits and a few bits of the name's hash above them, so that a probe seldom
// reads a name that is not the one looked for. A name is looked for once: its
// slot tells whether it is taken, and by which name, and is where it goes
// when it is not.
class NamesTaken {
 public:
  NamesTaken(const std::vector<ShortName>& names, std::size_t most) : names_(names) {
    std::size_t slots = 16;
    for (shift_ = 60; slots * 4 < most * 5; --shift_) slots *= 2;
    slots_.assign(slots, 0);
    indexBits_ = static_cast<unsigned>(std::bit_width(most));
    tagMask_ = indexBits_ >= 32 ? 0 : ~std::uint32_t{0} >> indexBits_;
  }
  // The slot holding `name`, or the empty slot where it would go.
  std::size_t SlotOf(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t h = Hash(name);
    std::size_t at = (h * 0x9E3779B97F4A7C15ull) >> shift_;
    const auto tag = static_cast<std::uint32_t>(h) & tagMask_;
    lastTag_ = tag;
    for (;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) return at;
      if (TagOf(slot) == tag && names_[IndexOf(slot) - 1].view() == name) return at;
    }
  }
  bool Free(std::size_t slot) const { return slots_[slot] == 0; }
  // The index of the name that took the slot (not free).
  std::size_t Owner(std::size_t slot) const { return IndexOf(slots_[slot]) - 1; }
  // names_[index], the name SlotOf looked up last (for this slot), takes it.
  void Put(std::size_t slot, std::size_t index) {
    slots_[slot] =
        static_cast<std::uint32_t>(index + 1) | (indexBits_ >= 32 ? 0 : lastTag_ << indexBits_);
  }

 private:
  // A name of up to 16 bytes is taken as two words read whole (overlapping
  // when it is shorter), a longer one eight bytes at a time; the product
  // with the golden ratio is taken from the top for the slot, as its low bits
  // spread names that differ in a digit badly.
  static std::uint64_t Hash(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8 && n <= 16) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t x = 0;
      std::uint32_t y = 0;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0 && n < 4) {
      a = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
          static_cast<unsigned char>(p[n - 1]) << 16;
    } else {
      for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, std::min<std::size_t>(8, n - i));
        a = (a ^ word) * 0xFF51AFD7ED558CCDull;
        a ^= a >> 32;
      }
    }
    std::uint64_t h = (a ^ n) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    h = (h ^ b) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }
  std::uint32_t IndexOf(std::uint32_t slot) const {
    return indexBits_ >= 32 ? slot : slot & ((std::uint32_t{1} << indexBits_) - 1);
  }
  std::uint32_t TagOf(std::uint32_t slot) const {
    return indexBits_ >= 32 ? 0 : slot >> indexBits_;
  }
  const std::vector<ShortName>& names_;
  unsigned shift_ = 60;  // 64 less the bits of a slot number
  unsigned indexBits_ = 0;
  std::uint32_t tagMask_ = 0;
  mutable std::uint32_t lastTag_ = 0;  // of the name SlotOf looked up last
  std::vector<std::uint32_t> slots_;
};

// The alias numbers a name's hash picks from (1 to this).
constexpr unsigned kHashedNumbers = 99;

// How many names on the names to come are asked for ahead.
constexpr std::size_t kAhead = 8;

// An alias as it is looked up among the names taken: the base cut to make
// room for "~" and the number, then the extension. A number of eight digits
// or more would make it longer than a DOS name holds; the name kept is then
// its first 12 bytes.
class Alias {
 public:
  Alias(const AliasParts& parts, unsigned number, bool ascii) {
    char digits[16];
    digits[0] = '~';
    const std::size_t tailSize = static_cast<std::size_t>(
        std::to_chars(digits + 1, digits + sizeof digits, number).ptr - digits);
    const std::size_t room = tailSize < 8 ? 8 - tailSize : 1;
    std::memcpy(bytes_.data(), &parts.base, sizeof parts.base);
    const std::string_view base(bytes_.data(), parts.baseSize);
    std::size_t cut = 0;
    if (ascii) {
      cut = std::min(base.size(), room);
    } else {
      while (cut < base.size() && cut + CharLength(base, cut) <= room) cut += CharLength(base, cut);
    }
    if (cut == 0) {
      bytes_[size_++] = '_';
    } else {
      size_ = cut;
    }
    std::memcpy(bytes_.data() + size_, digits, tailSize);
    size_ += tailSize;
    if (parts.extSize != 0) {
      bytes_[size_++] = '.';
      std::memcpy(bytes_.data() + size_, &parts.ext, sizeof parts.ext);
      size_ += parts.extSize;
    }
  }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, 32> bytes_{};  // at most 8 + 16 + 1 + 4, less what is cut
  std::size_t size_ = 0;
};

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
    if (common == 0) break;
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
    if (common + 8 <= name.size()) {
      std::memcpy(&key, name.data() + common, 8);
      key = __builtin_bswap64(key);
    } else {
      for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t at = common + k;
        key = key << 8 | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0u);
      }
    }
    keyed.push_back({key, i});
  }
  // A name holds no zero byte, so a shorter one's zero fill orders it first.
  RadixSort(
      keyed.data(), keyed.data() + keyed.size(), 8,
      [](const Keyed& k, std::size_t d) {
        return static_cast<std::size_t>(k.key >> (56 - 8 * d) & 0xFF);
      },
      [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return hostName(a.index) < hostName(b.index);
      });
  for (std::size_t k = 0; k < keyed.size(); ++k) indices[k] = keyed[k].index;
}

// The DOS names of `count` host names, the i-th being hostName(i) (a view
// that stays valid throughout), held at or just after placeOf(i) (which
// reads nothing of it).
template <class NameAt, class PlaceOf>
std::vector<ShortName> AssignShortNames(std::size_t count, const NameAt& hostName,
                                        const PlaceOf& placeOf) {
  // The Shift-JIS form of each name: most names are ASCII and are their own
  // form, so only the others are converted and kept (and the list of forms
  // is made only when there are any).
  std::map<std::size_t, std::string> converted;
  std::vector<std::string_view> ownForms;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view h = hostName(i);
    if (!IsAscii(h)) {
      if (ownForms.empty()) {
        ownForms.reserve(count);
        for (std::size_t j = 0; j < count; ++j) ownForms.push_back(hostName(j));
      }
      ownForms[i] = converted[i] = HostNameToSjis(h);
    }
  }
  const auto sjisName = [&](std::size_t i) { return ownForms.empty() ? hostName(i) : ownForms[i]; };

  // Each list made at its size (a directory may hold many names).
  std::vector<bool> fits(count);
  std::size_t fitCount = 0;
  for (std::size_t i = 0; i < count; ++i) fitCount += fits[i] = Fits83(sjisName(i));
  std::vector<std::uint32_t> fitting;
  std::vector<std::uint32_t> rest;
  fitting.reserve(fitCount);
  rest.reserve(count - fitCount);
  for (std::uint32_t i = 0; i < count; ++i) (fits[i] ? fitting : rest).push_back(i);
  fits = std::vector<bool>();
  SortByHostName(rest, hostName);

  std::vector<ShortName> result(count);
  NamesTaken taken(result, count);
  // Names that fit take their upper-case form; among names that differ only
  // in case, the one already in upper case wins, else the first in byte order.
  // The names are taken as they come: a name whose form is taken already
  // either loses to the name that has it or takes its place.
  std::vector<bool> isUpper(count);
  const auto wins = [&](std::uint32_t a, std::uint32_t b) {
    if (isUpper[a] != isUpper[b]) return static_cast<bool>(isUpper[a]);
    return hostName(a) < hostName(b);
  };
  std::vector<std::uint32_t> losers;
  for (std::uint32_t i : fitting) {
    const std::string upper = UpperSjis(sjisName(i));
    isUpper[i] = upper == sjisName(i);
    const std::size_t slot = taken.SlotOf(upper);
    if (taken.Free(slot)) {
      result[i] = upper;
      taken.Put(slot, i);
      continue;
    }
    const auto holder = static_cast<std::uint32_t>(taken.Owner(slot));
    if (wins(i, holder)) {
      result[i] = result[holder];
      result[holder] = ShortName();
      taken.Put(slot, i);
      losers.push_back(holder);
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
  // No name is converted: every one is ASCII.
  const bool ascii = ownForms.empty();
  AliasParts familyParts;
  NumbersUsed* family = nullptr;  // of familyParts: names in order mostly share them
  for (std::size_t k = 0; k < rest.size(); ++k) {
    // The names are taken in their order, from all over memory: the one
    // some places on is asked for ahead.
    if (k + kAhead < rest.size()) {
      const std::uint32_t ahead = rest[k + kAhead];
      const char* at = ownForms.empty() ? placeOf(ahead) : ownForms[ahead].data();
      __builtin_prefetch(at);
      __builtin_prefetch(at + 63);
    }
    const std::uint32_t i = rest[k];
    const AliasParts parts = PartsOf(sjisName(i), ascii);
    if (family == nullptr || !(parts == familyParts)) {
      std::string key = PartText(parts.base, parts.baseSize);
      key += '\0';
      key += PartText(parts.ext, parts.extSize);
      family = &families[key];
      familyParts = parts;
    }
    NumbersUsed& used = *family;
    // The hash picks a number from 1 to kHashedNumbers; once the family has
    // used them all, every pick leads on to the same free number, and the
    // name need not be hashed (a large directory's family runs far beyond).
    unsigned number = used.FirstFreeFrom(1);
    if (number <= kHashedNumbers)
      number = used.FirstFreeFrom(Fnv1a(hostName(i)) % kHashedNumbers + 1);
    Alias alias(parts, number, ascii);
    std::size_t slot = taken.SlotOf(alias.view());
    while (!taken.Free(slot)) {
      used.Use(number);
      number = used.FirstFreeFrom(number + 1);
      alias = Alias(parts, number, ascii);
      slot = taken.SlotOf(alias.view());
    }
    used.Use(number);
    result[i] = alias.view();
    taken.Put(slot, i);
  }
  return result;
}

}  // namespace

std::vector<std::string> AssignDosNames(const std::vector<std::string>& hostNames) {
  return AssignDosNames(std::vector<std::string_view>(hostNames.begin(), hostNames.end()));
}

std::vector<std::string> AssignDosNames(const std::vector<std::string_view>& hostNames) {
  const std::vector<ShortName> names = AssignShortNames(
      hostNames.size(), [&](std::size_t i) { return hostNames[i]; },
      [&](std::size_t i) { return hostNames[i].data(); });
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const ShortName& n : names) out.emplace_back(n.view());
  return out;
}

std::vector<ShortName> AssignShortNames(const Listing& listing,
                                        const std::vector<std::uint32_t>& kept) {
  return AssignShortNames(
      kept.size(), [&](std::size_t i) { return listing.Name(kept[i]); },
      [&](std::size_t i) { return listing.Place(kept[i]); });
}

}  // namespace plat::detail
