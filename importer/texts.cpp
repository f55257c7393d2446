#include "importer/texts.h"

namespace stmtimp {

const ImporterTexts& Texts() {
  static const ImporterTexts texts;
  return texts;
}

}  // namespace stmtimp
