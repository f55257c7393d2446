#include "tools/ravmain/texts.h"

namespace ravmain {

const RavMainTexts& Texts() {
  static const RavMainTexts texts;
  return texts;
}

}  // namespace ravmain
