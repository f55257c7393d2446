// The settings file rav.conf as an attacker may write it: whatever the bytes,
// the reader either refuses them with a UserError or gives settings that the
// writer writes again and that read back as the very same drives and start
// directory; no drive's host directory holds a control character or a ';'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/rav/rav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ravcmd::Settings settings;
  try {
    settings = ravcmd::ParseSettings(text, "rav.conf");
  } catch (const ravcmd::UserError&) {
    return 0;
  }
  for (const auto& [letter, dir] : settings.drives) {
    if (letter < 'A' || letter > 'Z' || !dir.is_absolute()) std::abort();
    if (!ravcmd::HostPathProblem(dir.string()).empty()) std::abort();
  }
  if (settings.start.size() < 2 || !settings.drives.contains(settings.start[0])) std::abort();
  const ravcmd::Settings back = ravcmd::ParseSettings(ravcmd::SettingsText(settings), "rav.conf");
  if (back.drives != settings.drives || back.start != settings.start) std::abort();
  return 0;
}
