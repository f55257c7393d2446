/*
 * Shuts text files and then tables, so callers need one call.
 */
#include "platform/channels/channels.h"

#include "platform/dos/textfile.h"
#include "platform/store/isam.h"

namespace plat {

void CloseAll() {
  CloseAllFiles();
  isam::CloseAllTables();
}

}  // namespace plat
