/*
 * Closes the text files first, then the tables, in one call.
 */
#include "platform/channels.h"

#include "platform/isam.h"
#include "platform/textfile.h"

namespace plat {

void CloseAll() {
  CloseAllFiles();
  isam::CloseAllTables();
}

}  // namespace plat
