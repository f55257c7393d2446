/*
 * Supplies a Shift-JIS book name whose static storage keeps the returned view valid.
 */
#include "shared/genkin.h"

#include <string>

#include "platform/text/sjis.h"

namespace rav {

std::string_view EconomicBook() {
  static const std::string name = sjis::FromUtf8("経済出納簿");
  return name;
}

}  // namespace rav
