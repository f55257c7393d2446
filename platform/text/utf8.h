// UTF-8 as the standard defines it: every code point in its shortest form, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF. An overlong form
// (C0 80 for U+0000, E0 80 80, F0 80 80 80 ...) is not UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace utf8 {

// The length (1 to 4) of the well-formed sequence at the start of `s`; 0 when
// `s` is empty or does not start with one.
std::size_t SequenceLength(std::string_view s);

// Whether `s` is the beginning of a well-formed sequence that the end cuts
// short (E3 81 of あ, E3 81 82).
bool IsCutShort(std::string_view s);

// Whether all of `s` is well-formed UTF-8.
bool IsValid(std::string_view s);

}  // namespace utf8
