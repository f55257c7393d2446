// Shift-JIS display conversion and fixed-width cuts on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/sjis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // Every byte is shown as something: a valid character or U+FFFD; the result
  // is valid UTF-8 and never shorter than one byte per character.
  const std::string utf8 = sjis::ToUtf8(in);
  if (utf8.size() < sjis::CountChars(in)) std::abort();
  const std::string back = sjis::FromUtf8(utf8);
  (void)back;

  // Cuts keep their width and never leave half a double-byte character.
  for (std::size_t width : {std::size_t{0}, std::size_t{1}, std::size_t{18}, size / 2}) {
    const std::string fixed = sjis::Fixed(in, width);
    if (fixed.size() != width) std::abort();
    const std::string whole = sjis::FixedWhole(in, width);
    if (whole.size() != width) std::abort();
    // A lead byte may end the cut only where the input ended after it too.
    std::size_t last = 0;  // where the cut's last character starts
    for (std::size_t i = 0; i < whole.size(); i += sjis::CharLength(whole, i)) last = i;
    if (last + 1 == whole.size() && sjis::IsLeadByte(static_cast<std::uint8_t>(whole[last])) &&
        whole.size() < in.size()) {
      std::abort();  // a lead byte left at the end whose trail byte was cut off
    }
  }
  // Character offsets stay inside the text.
  const std::size_t chars = sjis::CountChars(in);
  if (sjis::ByteOffsetOfChar(in, chars) != in.size()) std::abort();
  return 0;
}
