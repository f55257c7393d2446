/*
 * Turns a key script into the list of key codes it stands for, and turns a code back into readable
 * text. Both directions use one table of names, so a named key reads back under the name the
 * script uses. A script that cannot be understood throws std::invalid_argument and yields no keys
 * at all.
 */
#include "platform/console/script_keys.h"

#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "platform/console/keys.h"

namespace plat {

namespace {

struct NamedKey {
  // A view, so it must refer to text that outlives the table; the entries use string literals.
  std::string_view name;
  std::string key;
};

const std::vector<NamedKey>& Names() {
  static const std::vector<NamedKey> names = [] {
    std::vector<NamedKey> n = {
        {"UP", key::kUp},       {"DOWN", key::kDown},
        {"LEFT", key::kLeft},   {"RIGHT", key::kRight},
        {"HOME", key::kHome},   {"END", key::kEnd},
        {"PGUP", key::kPageUp}, {"PGDN", key::kPageDown},
        {"INS", key::kInsert},  {"DEL", key::kDelete},
        {"ESC", key::kEsc},     {"ENTER", key::kEnter},
        {"SPACE", key::kSpace}, {"TAB", "\t"},
        {"BS", "\b"},
    };
    static constexpr std::array<std::string_view, 12> fnames = {
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (std::size_t i = 0; i < fnames.size(); ++i) {
      n.push_back({fnames[i], key::Function(static_cast<int>(i) + 1)});
    }
    return n;
  }();
  return names;
}

// Only the first argument is raised to upper case, so the second must already be upper case:
// "PgUp" matches "PGUP".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ParseKeyScript(std::string_view script) {
  std::vector<std::string> keys;
  std::size_t pos = 0;
  while (pos < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[pos]))) {
      ++pos;
      continue;
    }
    if (script[pos] == '"') {
      const std::size_t close = script.find('"', pos + 1);
      if (close == std::string_view::npos) {
        throw std::invalid_argument("key script: no closing quote after " +
                                    std::string(script.substr(pos)));
      }
      // Each byte between the quotes becomes one key, so a double-byte character gives two. There
      // is no escape for a quote inside, and an empty pair adds nothing.
      for (std::size_t i = pos + 1; i < close; ++i) keys.emplace_back(1, script[i]);
      pos = close + 1;
      continue;
    }
    // A word runs to the next white space, quotes included: UP"a" is one unknown word, while "a"UP
    // gives two keys.
    std::size_t end = pos;
    while (end < script.size() && !std::isspace(static_cast<unsigned char>(script[end]))) ++end;
    const std::string_view token = script.substr(pos, end - pos);
    pos = end;
    // A single character stands for itself with its case kept, and never reaches the name table.
    if (token.size() == 1) {
      keys.emplace_back(token);
      continue;
    }
    bool found = false;
    for (const auto& named : Names()) {
      if (SameName(token, named.name)) {
        keys.push_back(named.key);
        found = true;
        break;
      }
    }
    if (!found) {
      throw std::invalid_argument("key script: unknown key \"" + std::string(token) + "\"");
    }
  }
  return keys;
}

std::string KeyName(const std::string& key) {
  // Names come first, so a space reads SPACE rather than an invisible character. Extended keys
  // without a name show their scan code, and other unprintable bytes show as "code" and their
  // number.
  for (const auto& named : Names()) {
    if (named.key == key) return std::string(named.name);
  }
  if (key.size() == 2 && key[0] == '\0') {
    return "extended " + std::to_string(static_cast<unsigned char>(key[1]));
  }
  std::string out;
  for (unsigned char ch : key) {
    if (ch >= 0x20 && ch < 0x7F) {
      out += static_cast<char>(ch);
    } else {
      out += "code " + std::to_string(ch);
    }
  }
  return out;
}

}  // namespace plat
