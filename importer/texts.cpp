#include "importer/texts.h"

#include <map>
#include <vector>

#include "platform/text/sjis.h"

namespace stmtimp::texts {

const std::string& Sjis(std::string_view utf8) {
  static std::map<std::string, std::string, std::less<>> converted;
  auto it = converted.find(utf8);
  if (it == converted.end()) it = converted.emplace(utf8, sjis::FromUtf8(utf8)).first;
  return it->second;
}

std::string Fill(std::string_view utf8, std::initializer_list<std::string_view> values) {
  // The template is cut at each "{}" in its UTF-8 form (in Shift-JIS the brace
  // bytes may stand inside a character), and each piece converted once.
  static std::map<std::string, std::vector<std::string>, std::less<>> cut;
  auto it = cut.find(utf8);
  if (it == cut.end()) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = utf8.find("{}"); at != std::string_view::npos;
         at = utf8.find("{}", from)) {
      pieces.push_back(sjis::FromUtf8(utf8.substr(from, at - from)));
      from = at + 2;
    }
    pieces.push_back(sjis::FromUtf8(utf8.substr(from)));
    it = cut.emplace(utf8, std::move(pieces)).first;
  }
  const std::vector<std::string>& pieces = it->second;
  std::string out = pieces.front();
  auto value = values.begin();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (value != values.end()) out.append(*value++);
    out.append(pieces[i]);
  }
  return out;
}

std::string FullWidth(long long number) {
  std::string out;
  if (number < 0) out += "\x81|";  // －
  for (const char digit : std::to_string(number < 0 ? -number : number)) {
    // ０ is 0x82 0x4F, and the digits follow it.
    out += '\x82';
    out += static_cast<char>(0x4F + (digit - '0'));
  }
  return out;
}

}  // namespace stmtimp::texts
