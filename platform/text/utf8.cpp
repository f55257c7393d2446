#include "platform/text/utf8.h"

#include <cstdint>

namespace utf8 {
namespace {

std::uint8_t At(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// The bytes of a sequence that starts with `lead`; 0 for a byte that starts none.
std::size_t Needed(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a continuation byte, C0 and C1 (overlong only), F5 to FF
}

// How many bytes at the start of `s` (at most the sequence's length) are the
// well-formed beginning of a sequence. The second byte's range rules out
// overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
std::size_t WellFormedBytes(std::string_view s) {
  if (s.empty()) return 0;
  const std::uint8_t lead = At(s, 0);
  const std::size_t need = Needed(lead);
  if (need <= 1) return need;
  const std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  std::size_t n = 1;
  for (; n < need && n < s.size(); ++n) {
    const std::uint8_t b = At(s, n);
    if (n == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
  }
  return n;
}

}  // namespace

std::size_t SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const std::size_t need = Needed(At(s, 0));
  return need != 0 && WellFormedBytes(s) == need ? need : 0;
}

bool IsCutShort(std::string_view s) {
  if (s.empty()) return false;
  const std::size_t need = Needed(At(s, 0));
  return need > 1 && s.size() < need && WellFormedBytes(s) == s.size();
}

bool IsValid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = SequenceLength(s.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace utf8
