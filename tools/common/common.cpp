/*
 * Trims the blanks off settings text and reads the data directory out of the settings file through
 * a DOS text channel.
 */
#include "tools/common/common.h"

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "shared/genkin.h"

namespace ravtools {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string ReadDataDirectory(int channel) {
  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) return {};
  plat::OpenInput(rav::kSettingsFile, channel);
  std::string dataDirectory;
  try {
    dataDirectory = plat::ReadItem(channel);
  } catch (const plat::DosError&) {
    // Without this the channel would stay open after a failed read and be in the way of its next
    // use.
    plat::CloseFile(channel);
    throw;
  }
  plat::CloseFile(channel);
  return dataDirectory;
}

}  // namespace ravtools
