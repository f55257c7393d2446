// The programs' DOS environment: kept by the platform, carried on by
// chaining, never written into the host process's environment.
#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"

namespace plat {

void SetEnvironment(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    Raise(err::kIllegalFunctionCall, "environment entry needs NAME=value: " + std::string(entry));
  }
  const std::string name = detail::UpperSjis(entry.substr(0, eq));
  const std::string value(entry.substr(eq + 1));
  auto& env = detail::State().environment;
  auto it = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.first == name; });
  if (value.empty()) {
    if (it != env.end()) env.erase(it);
  } else if (it != env.end()) {
    it->second = value;
  } else {
    env.emplace_back(name, value);
  }
}

std::string Environment(std::string_view name) {
  const std::string key = detail::UpperSjis(name);
  for (const auto& [n, v] : detail::State().environment) {
    if (n == key) return v;
  }
  return {};
}

}  // namespace plat
