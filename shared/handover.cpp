// The stored form of the hand-over block, as carried in the COMMON block:
//
//   byte 0        format version (1)
//   bytes 1-4     length n of DataDirectory, 32-bit little-endian
//   n bytes       DataDirectory
//   4 bytes       FiscalEra
//   2 bytes       FiscalYear, little-endian
//   16 bytes      OwnerName
//   2 bytes       ReturnCode, little-endian
//   2 bytes       slot 6
//   4 bytes       slot 7
//
// Every slot is carried, so that a program that declares fewer slots than
// another still passes the others on unchanged. The total length must match
// exactly; anything else is refused with 90.
#include "shared/handover.h"

#include <cstring>

#include "platform/dos/error.h"

namespace rav {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kFixedTail = 4 + 2 + 16 + 2 + 2 + 4;

void PutU16(std::string& out, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

template <typename T, std::size_t N>
void PutBytes(std::string& out, const std::array<T, N>& a) {
  out.append(reinterpret_cast<const char*>(a.data()), N);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint32_t U32() {
    const auto s = Take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[i]);
    return v;
  }
  std::int16_t I16() {
    const auto s = Take(2);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint8_t>(s[0]) | (static_cast<std::uint8_t>(s[1]) << 8)));
  }
  template <typename T, std::size_t N>
  void Bytes(std::array<T, N>& a) {
    std::memcpy(a.data(), Take(N).data(), N);
  }
  std::string_view Take(std::size_t n) {
    if (n > bytes_.size() - pos_) {
      plat::Raise(plat::err::kBadHandOver, "hand-over block cut short");
    }
    const auto s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::size_t Left() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string EncodeHandOver(const HandOverBlock& block) {
  std::string out;
  out.push_back(static_cast<char>(kVersion));
  const auto n = static_cast<std::uint32_t>(block.DataDirectory.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += block.DataDirectory;
  PutBytes(out, block.FiscalEra);
  PutU16(out, block.FiscalYear);
  PutBytes(out, block.OwnerName);
  PutU16(out, block.ReturnCode);
  PutBytes(out, block.Slot6);
  PutBytes(out, block.Slot7);
  return out;
}

HandOverBlock DecodeHandOver(std::string_view bytes) {
  Reader in(bytes);
  const int version = in.Byte();
  if (version != kVersion) {
    plat::Raise(plat::err::kBadHandOver,
                "hand-over block of unknown version " + std::to_string(version));
  }
  const std::uint32_t n = in.U32();
  if (in.Left() != static_cast<std::size_t>(n) + kFixedTail) {
    plat::Raise(plat::err::kBadHandOver,
                "hand-over block of the wrong length (" + std::to_string(bytes.size()) + " bytes)");
  }
  HandOverBlock block;
  block.DataDirectory = std::string(in.Take(n));
  in.Bytes(block.FiscalEra);
  block.FiscalYear = in.I16();
  in.Bytes(block.OwnerName);
  block.ReturnCode = in.I16();
  in.Bytes(block.Slot6);
  in.Bytes(block.Slot7);
  return block;
}

}  // namespace rav
