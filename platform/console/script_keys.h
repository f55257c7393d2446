// The key script of the headless scripted keyboard (setting DOSPLAT_KEYS):
// space-separated tokens, each one or more keys.
//   UP DOWN LEFT RIGHT HOME END PGUP PGDN INS DEL F1..F12   extended keys
//   ESC ENTER SPACE TAB BS                                  plain keys
//   a single character (Y, y, 3, *)                         that character
//   "text"                                                  each character of text
// Names are matched without regard to case. platform/CONSOLE.md has the full list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The keys of a script, as PollKey returns them. Throws std::invalid_argument
// naming the first token that is not understood.
std::vector<std::string> ParseKeyScript(std::string_view script);

// A readable name for a key ("F10", "ESC", "y"), for dumps.
std::string KeyName(const std::string& key);

}  // namespace plat
