// Shift-JIS text: every text in the system is a std::string of Shift-JIS bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sjis {

// Lead byte of a double-byte character: 0x81-0x9F or 0xE0-0xFC. Half-width
// katakana (0xA1-0xDF) are single bytes.
bool IsLeadByte(std::uint8_t b);

// Bytes taken by the character at pos: 2 for a lead byte with a byte after it, else 1.
std::size_t CharLength(std::string_view s, std::size_t pos);

// Number of characters (a double-byte character counts once).
std::size_t CountChars(std::string_view s);

// Byte offset of the character with the given index (CountChars(s) gives s.size()).
std::size_t ByteOffsetOfChar(std::string_view s, std::size_t charIndex);

// Cut after `width` bytes or fill with blanks (0x20) to `width` bytes.
std::string Fixed(std::string_view s, std::size_t width);

// As Fixed, but a double-byte character that would straddle the cut is
// replaced by a blank, so no half character is left.
std::string FixedWhole(std::string_view s, std::size_t width);

// The bytes of the whole characters of `s` that fit in `width` bytes: the
// text FixedWhole keeps before its blanks.
std::size_t WholeBytes(std::string_view s, std::size_t width);

// The text without trailing blanks.
std::string_view TrimRight(std::string_view s);

// Shift-JIS (CP932 repertoire) to UTF-8 for display. Invalid or cut bytes
// become U+FFFD; nothing is dropped. 0x5C shows as a backslash and 0x7E as a tilde
// (platform/CONSOLE.md).
std::string ToUtf8(std::string_view s);

// UTF-8 to Shift-JIS (CP932). A character without a Shift-JIS form becomes "?".
std::string FromUtf8(std::string_view utf8);

// The code points of a UTF-8 text; a byte that does not start a well-formed
// sequence becomes U+FFFD.
std::vector<char32_t> CodePoints(std::string_view utf8);

// One code point in UTF-8.
std::string Utf8Of(char32_t codePoint);

// Width in columns when displayed (double-byte character 2, other bytes 1).
inline std::size_t DisplayWidth(std::string_view s) { return s.size(); }

}  // namespace sjis
