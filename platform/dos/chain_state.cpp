// The chained state: what one program leaves for the next in DOSPLAT_STATE.
//
//   "DOSPLAT1:" + hex(record + CRC-32 of record, little-endian)
//   record:  u8 current drive letter (0: none)
//            u32 drives,   each: u8 letter (| 0x80: read-only), str host directory,
//                                u32 components, each: str DOS name
//            u32 entries,  each: str name, str value   (the DOS environment)
//            str COMMON block bytes
//            u32 slots,    each: str name, str value   (named extra slots)
//   u32 little-endian; str = u32 length + bytes.
#include <array>
#include <cstdint>
#include <set>

#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"

namespace plat::detail {
namespace {

constexpr std::string_view kPrefix = "DOSPLAT1:";
// No part of the record comes near this; a larger length is damage.
constexpr std::uint32_t kMaxLength = 1u << 24;

// The table is built once, at the first call, and holds the reflected CRC-32 of each byte value.
// Starting from all ones and inverting at the end makes this the common CRC-32: "123456789" gives
// 0xCBF43926 and no bytes give 0. Writer and reader share it, so a change here makes states from
// programs built before it fail the checksum.
std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Shifting puts the low byte first whatever the host's byte order: 0x0102 goes out as 02 01 00 00.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The length goes ahead of the bytes, so a string may hold zero bytes or be empty without any
// terminator or escape.
void PutStr(std::string& out, std::string_view s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

[[noreturn]] void Bad(const std::string& why) {
  Raise(err::kBadHandOver, "the chained state (DOSPLAT_STATE) does not decode: " + why);
}

// A cursor over bytes it does not own: the string behind the view must outlive it. Each read
// checks what is left before it takes anything, so a damaged length ends in Bad and not in a read
// past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  std::uint8_t U8() {
    Need(1);
    const auto v = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return v;
  }
  std::uint32_t U32() {
    Need(4);
    std::uint32_t v = 0;
    // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // higher bits.
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
    rest_.remove_prefix(4);
    return v;
  }
  // Each counted item takes at least one byte, so a count above the bytes left cannot be true and
  // is refused before a loop starts on it. A count that passes may still be too large; the reads
  // of the items find that out.
  std::uint32_t Count() {
    const std::uint32_t n = U32();
    if (n > rest_.size()) Bad("a count runs past the end");
    return n;
  }
  std::string Str() {
    const std::uint32_t n = U32();
    if (n > kMaxLength) Bad("a length is out of range");
    Need(n);
    std::string s(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return s;
  }
  bool Done() const { return rest_.empty(); }

 private:
  void Need(std::size_t n) const {
    if (rest_.size() < n) Bad("the record is cut short");
  }
  std::string_view rest_;
};

// Gives -1 for anything but a hex digit. Upper case is taken too, though EncodeChainState writes
// lower case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The order of the fields must match the reads in ApplyChainState step by step, as the record
// carries no tags. The slots come from the caller, which has merged those passed through with
// those saved now; s.incomingSlots is not looked at here.
std::string EncodeChainState(const DosState& s, const std::map<std::string, std::string>& slots) {
  std::string rec;
  rec += s.current;
  PutU32(rec, static_cast<std::uint32_t>(s.drives.size()));
  for (const auto& [letter, drive] : s.drives) {
    // Letters are 7-bit, which leaves the top bit free for the flag: 'C' (0x43) mapped read-only
    // becomes 0xC3.
    rec += static_cast<char>(static_cast<unsigned char>(letter) | (drive.readOnly ? 0x80u : 0u));
    PutStr(rec, drive.host.string());
    PutU32(rec, static_cast<std::uint32_t>(drive.dir.size()));
    for (const auto& name : drive.dir) PutStr(rec, name);
  }
  PutU32(rec, static_cast<std::uint32_t>(s.environment.size()));
  for (const auto& [name, value] : s.environment) {
    PutStr(rec, name);
    PutStr(rec, value);
  }
  PutStr(rec, s.common);
  PutU32(rec, static_cast<std::uint32_t>(slots.size()));
  for (const auto& [name, value] : slots) {
    PutStr(rec, name);
    PutStr(rec, value);
  }
  // The sum is worked out before PutU32 appends to rec, so it covers everything except its own
  // four bytes.
  PutU32(rec, Crc32(rec));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(kPrefix);
  // An environment string ends at its first zero byte, so the record travels as two hex digits a
  // byte.
  out.reserve(kPrefix.size() + 2 * rec.size());
  for (unsigned char b : rec) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Decodes into a local state and moves it over only after the last check, so a throw from Bad
// leaves the caller's state as it was.
void ApplyChainState(std::string_view encoded, DosState& state) {
  if (encoded.substr(0, kPrefix.size()) != kPrefix) Bad("it does not begin with \"DOSPLAT1:\"");
  encoded.remove_prefix(kPrefix.size());
  if (encoded.size() % 2 != 0) Bad("odd number of hex digits");
  std::string rec;
  rec.reserve(encoded.size() / 2);
  for (std::size_t i = 0; i < encoded.size(); i += 2) {
    const int hi = HexValue(encoded[i]);
    const int lo = HexValue(encoded[i + 1]);
    if (hi < 0 || lo < 0) Bad("a character that is no hex digit");
    rec += static_cast<char>(hi * 16 + lo);
  }
  // Without this the subtraction below would wrap for a record shorter than its checksum.
  if (rec.size() < 4) Bad("the record is cut short");
  const std::string_view body = std::string_view(rec).substr(0, rec.size() - 4);
  Reader crcReader(std::string_view(rec).substr(rec.size() - 4));
  if (crcReader.U32() != Crc32(body)) Bad("checksum mismatch");

  DosState next;
  Reader r(body);
  next.current = static_cast<char>(r.U8());
  const std::uint32_t drives = r.Count();
  for (std::uint32_t i = 0; i < drives; ++i) {
    const std::uint8_t byte = r.U8();
    const auto letter = static_cast<char>(byte & 0x7Fu);
    // The top bit is masked off first, so 0xC3 is tested as 'C'. A letter that comes twice is
    // refused rather than left to replace the first drive.
    if (letter < 'A' || letter > 'Z' || next.drives.count(letter) != 0) Bad("bad drive letter");
    DriveInfo drive;
    drive.readOnly = (byte & 0x80u) != 0;
    drive.host = r.Str();
    const std::uint32_t comps = r.Count();
    for (std::uint32_t k = 0; k < comps; ++k) {
      drive.dir.push_back(r.Str());
      if (drive.dir.back().empty()) Bad("empty directory name");
    }
    next.drives[letter] = std::move(drive);
  }
  // Letter 0 goes only with an empty drive map; any other letter must be one of the drives just
  // read.
  if (next.current == 0 ? !next.drives.empty() : next.drives.count(next.current) == 0) {
    Bad("the current drive is not mapped");
  }
  const std::uint32_t entries = r.Count();
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Name and value are read in separate statements because the order in which call arguments are
    // evaluated is not fixed.
    std::string name = r.Str();
    std::string value = r.Str();
    next.environment.emplace_back(std::move(name), std::move(value));
  }
  next.common = r.Str();
  const std::uint32_t slots = r.Count();
  for (std::uint32_t i = 0; i < slots; ++i) {
    std::string name = r.Str();
    // A slot name that comes twice keeps its last value, while the environment above keeps every
    // entry in order.
    next.incomingSlots[name] = r.Str();
  }
  if (!r.Done()) Bad("bytes after the record");

  state.drives = std::move(next.drives);
  state.current = next.current;
  state.environment = std::move(next.environment);
  state.common = std::move(next.common);
  state.incomingSlots = std::move(next.incomingSlots);
  // With a good state in place, CommonBlock() no longer throws the kept error.
  state.badState.reset();
}

}  // namespace plat::detail
