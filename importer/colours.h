// The colour pairs of the importer's screens (foreground, background; the
// colour numbers of platform/console/palette.h).
#pragma once

#include "platform/console/console.h"

namespace stmtimp::colours {

inline constexpr plat::ColourPair kNormal{7, 0};        // white on black
inline constexpr plat::ColourPair kTitle{0, 6};         // black on yellow
inline constexpr plat::ColourPair kKeyBar{0, 3};        // black on magenta
inline constexpr plat::ColourPair kMessage{0, 5};       // black on cyan
inline constexpr plat::ColourPair kHighlight{0, 7};     // black on white
inline constexpr plat::ColourPair kDownloadFile{6, 0};  // yellow on black
inline constexpr plat::ColourPair kSelectedFile{0, 6};  // black on yellow
inline constexpr plat::ColourPair kHeaderBar{0, 7};     // black on white
inline constexpr plat::ColourPair kQuestion{6, 0};      // yellow on black

}  // namespace stmtimp::colours
