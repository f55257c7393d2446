#include "importer/spine.h"
#include "platform/console.h"

int main() {
  return plat::RunMain([] { stmtimp::RunImporter(); });
}
