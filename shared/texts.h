// The programs' texts: written once in UTF-8, shown in Shift-JIS. A table is
// converted the first time it is used and kept, so no screen converts a text
// again at every key.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text/sjis.h"

namespace rav {

// Texts indexed by an enum of the program's own (its last enumerator kCount),
// given in the order of the enum. A table with fewer texts than the enum has
// ids is refused when it is made: no text is empty.
template <class Id, std::size_t N = static_cast<std::size_t>(Id::kCount)>
class TextTable {
 public:
  explicit TextTable(const std::array<std::string_view, N>& utf8) {
    for (std::size_t i = 0; i < N; ++i) {
      if (utf8[i].empty()) throw std::logic_error("a text table lacks text " + std::to_string(i));
      sjis_[i] = sjis::FromUtf8(utf8[i]);
    }
  }
  const std::string& operator[](Id id) const { return sjis_[static_cast<std::size_t>(id)]; }

 private:
  std::array<std::string, N> sjis_;
};

// A short plain explanation of an error number, in Shift-JIS: what happened,
// in the user's words. Empty for a number that has none.
const std::string& ErrorWords(int number);

// The report of an error number as both programs show it: the number as
// PrintInteger prints it (a blank or minus sign, the digits, a blank), then
// its words when it has any (" 75 ほかの...").
std::string NumberWithWords(int number);

}  // namespace rav
