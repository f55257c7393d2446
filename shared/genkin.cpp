#include "shared/genkin.h"

#include "platform/text/sjis.h"

namespace rav {

const std::string& EconomicBook() {
  static const std::string book = sjis::FromUtf8("経済出納簿");
  return book;
}

}  // namespace rav
