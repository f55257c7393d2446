/*
 * Measures, cuts, pads and converts Shift-JIS strings. Counting and whole-character cutting walk
 * the text with CharLength from its start, because a trail byte can have the value of a lead byte
 * and a walk begun in mid-character would misread what follows. ToUtf8 and FromUtf8 share one
 * iconv wrapper that puts a replacement where bytes do not convert. CodePoints and Utf8Of work on
 * UTF-8 by bit arithmetic, without iconv.
 */
#include "platform/text/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/text/utf8.h"

namespace sjis {

bool IsLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Gives 0 at or past the end. A lead byte that is the last byte counts as 1, so a walk adding
// these lengths ends exactly at s.size().
std::size_t CharLength(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  return IsLeadByte(static_cast<std::uint8_t>(s[pos])) && pos + 1 < s.size() ? 2 : 1;
}

std::size_t CountChars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += CharLength(s, pos)) ++n;
  return n;
}

std::size_t ByteOffsetOfChar(std::string_view s, std::size_t charIndex) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < charIndex && pos < s.size(); ++i) pos += CharLength(s, pos);
  return pos;
}

std::string Fixed(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// For "A" and two double-byte characters (5 bytes) and width 4, end goes 1, 3, and then 5 would
// pass 4: the result is 3, and FixedWhole adds one blank.
std::size_t WholeBytes(std::string_view s, std::size_t width) {
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t len = CharLength(s, end);
    if (end + len > width) break;
    end += len;
  }
  return end;
}

std::string FixedWhole(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, WholeBytes(s, width)));
  out.resize(width, ' ');
  return out;
}

// Takes off 0x20 only; a full-width blank (0x81 0x40) stays. The result is a view into `s` and
// lives no longer than its bytes.
std::string_view TrimRight(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

namespace {

// One converter per direction, opened at first use and kept.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ ==
        reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's failure
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; at a byte sequence that does not convert, appends
  // `replacement`, skips `skip(rest)` bytes and goes on.
  template <typename Skip>
  std::string Run(std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    out.reserve(in.size() * 2);
    // The descriptor is kept between calls, so it is first set back to its initial state.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buf[256];
    while (inLeft > 0) {
      char* outPtr = buf;
      std::size_t outLeft = sizeof buf;
      const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buf, static_cast<std::size_t>(outPtr - buf));
      // E2BIG only means that `buf` is full: the loop goes on with the rest of the input. After
      // another error inPtr stands at the bytes that did not convert.
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
        out.append(replacement);
        // The skip must be at least 1, or the loop would not end; min keeps it inside the input.
        const std::size_t n = std::min(inLeft, skip(std::string_view(inPtr, inLeft)));
        inPtr += n;
        inLeft -= n;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// The bytes one "?" stands for where UTF-8 does not convert: a character
// without a Shift-JIS form, a sequence the end cuts short, else one bad byte.
std::size_t Utf8SequenceLength(std::string_view s) {
  // A well-formed four-byte character without a Shift-JIS form gives one "?", not four; E3 81 at
  // the end gives one, and a stray FF one.
  if (const std::size_t n = utf8::SequenceLength(s); n != 0) return n;
  return utf8::IsCutShort(s) ? s.size() : 1;
}

}  // namespace

std::string ToUtf8(std::string_view s) {
  // An iconv descriptor carries state and must not be used by two threads at once, hence one per
  // thread.
  thread_local Converter conv("UTF-8", "CP932");
  // One U+FFFD per bad byte: the byte after a bad one is read afresh.
  return conv.Run(s, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

std::string FromUtf8(std::string_view utf8) {
  thread_local Converter conv("CP932", "UTF-8");
  return conv.Run(utf8, "?", Utf8SequenceLength);
}

std::vector<char32_t> CodePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8::SequenceLength(text.substr(i));
    if (length == 0) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    const auto lead = static_cast<std::uint8_t>(text[i]);
    // The mask leaves the lead byte's payload. For E3 81 82 it is 0x0F: 3, then 3 << 6 | 1 = 0xC1,
    // then 0xC1 << 6 | 2 = U+3042.
    char32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
      cp = cp << 6 | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// The range is not checked: the caller passes a valid code point.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace sjis
