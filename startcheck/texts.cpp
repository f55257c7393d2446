#include "startcheck/texts.h"

namespace startchk {

const StartCheckTexts& Texts() {
  static const StartCheckTexts texts;
  return texts;
}

}  // namespace startchk
