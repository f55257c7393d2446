// Host processes for the end-to-end tests: the built programs started with an
// environment of their own, their output captured, their status read.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

#ifdef RAV_BUILD_DIR
// The build tree's program at `relative` (e.g. "importer/stmtimp"); for test
// programs, which know their build tree.
inline std::filesystem::path BuiltProgram(const std::string& relative) {
  return std::filesystem::path(RAV_BUILD_DIR) / relative;
}
#endif

// The environment a process starts with: the host's changed by the given
// settings (an empty value removes the variable), or only the given ones.
enum class Environment { kHostChanged, kOnlyGiven };

// Starts `argv` with the environment `env` (see Environment); stdin from
// /dev/null, stdout and stderr into `output` (or /dev/null when empty).
// Returns the child's pid.
pid_t StartProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env = {},
                   const std::filesystem::path& output = {},
                   Environment from = Environment::kHostChanged);

// Waits for `pid`: its exit status, or 128 + the signal that ended it.
int WaitProcess(pid_t pid);

struct ProcessResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs `argv` to its end and captures what it printed.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         Environment from = Environment::kHostChanged);

// Hard-links `from` to `to` (copies across file systems), replacing `to`.
void InstallProgram(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace testsupport
